// MainComponent: the keyboard. The main window's handler decides every command key in a fixed
// order; the key listener that follows the focus catches the play-while-typing key even inside
// text fields. keyRepeatGuard keeps auto-repeat from toggling play, record or the loop again.
// While a modal dialog is up neither acts: the dialog takes the keys or they are dropped.
// Message thread only.
#include "editor/MainComponentParts.h"

#include "editor/MainWindowUtilities.h"
#include "platform/X11WindowState.h"

int MainComponent::bindingKeyCode (const juce::KeyPress& key)
{
    // Letters arrive in lower case on some platforms; the bindings hold the upper-case code.
    const int code = key.getKeyCode();
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

juce::Component* MainComponent::getModalDialog() const
{
    // While a file is read (a song's open up to the end of its rebuild, an import) the loading
    // overlay takes every key as a dialog does: a command typed then would change or save the song
    // the read is about to replace or add to. Over an edit's rebuild alone it holds the mouse only,
    // so that the transport keys keep working.
    for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
        if (auto* modal = juce::Component::getCurrentlyModalComponent (i);
            modal != nullptr && (modal != loadingOverlay.get() || projectLoadInProgress))
            return modal;
    if (exportDialog->isVisible())
        return exportDialog.get();
    if (backupBrowser->isVisible())
        return backupBrowser.get();
    return nullptr;
}

bool MainComponent::closeOverlayByEscape (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;
    if (exportDialog->isVisible())
    {
        exportDialog->cancelExport();
        return true;
    }
    if (backupBrowser->isVisible())
    {
        backupBrowser->setVisible (false);
        return true;
    }
    return false;
}

bool MainComponent::handlePlayWhileTypingKey (const juce::KeyPress& key)
{
    if (getModalDialog() != nullptr || ! shortcuts->matches (ShortcutBindings::playWhileTyping, key))
        return false;
    const int code = bindingKeyCode (key);
    if (code == keyRepeatGuard)
        return true;
    keyRepeatGuard = code;
    if (! (isProjectHomeVisible() && transport->playState.load() != 1))
        togglePlayback();
    return true;
}

bool MainComponent::handleUndoRedoKey (const juce::KeyPress& key)
{
    // The tool windows call this directly: a dialog that is up keeps the song as it is.
    if (getModalDialog() != nullptr)
        return false;
    const auto mods = key.getModifiers();
    if (shortcuts->matches (ShortcutBindings::undo, key) && ! mods.isShiftDown())
    {
        if (song->canUndo())
        {
            song->undo();
            projectChanged (true);
        }
        return true;
    }
    if (shortcuts->matches (ShortcutBindings::redo, key) || (bindingKeyCode (key) == 'Z' && mods.isCtrlDown() && mods.isShiftDown()))
    {
        if (song->canRedo())
        {
            song->redo();
            projectChanged (true);
        }
        return true;
    }
    return false;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Heard before the focused component's own handler, in every window of the program. A key
    // typed into the modal dialog is the dialog's; one typed elsewhere (the window behind a panel
    // that covers it, a tool window) is dropped, except Escape closing the panel.
    if (auto* dialog = getModalDialog())
    {
        if (origin == dialog || dialog->isParentOf (origin))
            return false;
        closeOverlayByEscape (key);
        return true;
    }
    for (auto* c = origin; c != nullptr; c = c->getParentComponent())
        if (c->getProperties().getWithDefault ("shortcutCapture", false))
            return false;
    return handlePlayWhileTypingKey (key);
}

bool MainComponent::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        keyRepeatGuard = 0;
    return false;
}

bool MainComponent::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return keyStateChanged (isKeyDown);
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    if (keyListenerTarget.getComponent() != focused)
    {
        if (auto* old = keyListenerTarget.getComponent())
            old->removeKeyListener (this);
        keyListenerTarget = focused;
        if (focused != nullptr)
            focused->addKeyListener (this);
    }
    if (keyRepeatGuard != 0)
    {
        const bool held = isKeyHeld != nullptr ? isKeyHeld (keyRepeatGuard) : juce::KeyPress::isKeyCurrentlyDown (keyRepeatGuard);
        if (! held)
            keyRepeatGuard = 0;
    }
    // The toolkit counts a modifier as held from its press to its release in one of our windows.
    // A release the window manager took (its Alt+F4 on a tool window) or one sent to a window that
    // went away never comes, and every later key would carry the modifier (Ctrl+S as Ctrl+Alt+S)
    // until a mouse event resets them. Such a release goes missing where the focus moves, at that
    // moment or shortly after.
    forgetReleasedModifiers (40);
}

void MainComponent::forgetReleasedModifiers (int checksLeft)
{
    const auto believed = juce::ModifierKeys::currentModifiers;
    if (! believed.isAnyModifierKeyDown())
        return;
    const auto held = velmora::platform::X11WindowState().heldKeyModifiers();
    if (! held)
        return;
    const auto released = juce::ModifierKeys::allKeyboardModifiers & ~*held;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (believed.getRawFlags() & ~released);
    // Still held: the release may come while the window manager holds the keyboard. Looked at
    // again every 50 ms, up to checksLeft times.
    if (juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown() && checksLeft > 1)
        juce::Timer::callAfterDelay (50, [safe = juce::Component::SafePointer<MainComponent> (this), checksLeft]
        {
            if (safe != nullptr)
                safe->forgetReleasedModifiers (checksLeft - 1);
        });
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const int k = bindingKeyCode (key);
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const auto is = [this, &key] (ShortcutBindings::Index index) { return shortcuts->matches (index, key); };

    // Keys the modal dialog did not use stop here.
    if (getModalDialog() != nullptr)
        return closeOverlayByEscape (key);

    // 1. - 3.
    if (handlePlayWhileTypingKey (key))
        return true;
    if (isProjectHomeVisible())
    {
        if (key.isKeyCode (juce::KeyPress::escapeKey))
            hideProjectHome();
        return true;
    }
    if (isTextInputFocused())
        return false;

    // 4. - 5.
    if (handleStepInputKey (key))
        return true;
    if (is (ShortcutBindings::play))
    {
        if (k != keyRepeatGuard)
        {
            keyRepeatGuard = k;
            togglePlayback();
        }
        return true;
    }

    // 6. - 12. Fixed keys come before the user's bindings, which never override them.
    if (k == 'N' && ctrl)
    {
        newProject();
        return true;
    }
    if (is (ShortcutBindings::save) && ! shift)
    {
        saveProject();
        return true;
    }
    if (k == 'S' && ctrl && shift)
    {
        saveProjectAs();
        return true;
    }
    if (is (ShortcutBindings::open))
    {
        openProjectDialog();
        return true;
    }
    if (k == 'I' && ctrl)
    {
        if (shift)
            importAudioFile();
        else
            importMidiFile();
        return true;
    }
    if (k == 'E' && ctrl)
    {
        quickAudioExport();
        return true;
    }
    if (k == 'Q' && ctrl)
    {
        if (dockedPianoRoll->isShowing())
            dockedPianoRoll->showQuantizePanel();
        else if (pianoRollWindow->isVisible())
            windowPianoRoll->showQuantizePanel();
        else
            showQuantizeDialog();
        return true;
    }

    // 13. - 14.
    if (handleUndoRedoKey (key))
        return true;

    // 15. - 16. (Escape over the export and backup panels: above)
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        if (shownWorkspace != 0 || timeline == nullptr)
            return false;
        return timeline->getArrangement().keyPressed (key);
    }

    // 17. - 18.
    if (is (ShortcutBindings::midiEditor))
    {
        showMidiEditorWindow (-1);
        return true;
    }
    if (k == 'D' && ctrl && selectedTrack >= 0 && selectedTrack < (int) std::as_const (*song).tracks.size()
        && std::as_const (*song).tracks[(size_t) selectedTrack].role == "drums")
    {
        showDrumSequencer (selectedTrack);
        return true;
    }

    // 19. - 23.
    if (is (ShortcutBindings::loopToggle))
    {
        if (k == keyRepeatGuard)
            return true;
        keyRepeatGuard = k;
        const bool wasOn = transport->loopEnabled.load();
        transport->loopEnabled.store (! wasOn);
        song->loopEnabled = ! wasOn;
        if (! wasOn && song->loopStartTick >= song->loopEndTick)
        {
            song->loopStartTick = 0;
            song->loopEndTick = 16 * song->ppq;
            transport->setLoopRange (song->loopStartTick, song->loopEndTick);
        }
        projectChanged (true);
        return true;
    }
    if (is (ShortcutBindings::record))
    {
        if (k != keyRepeatGuard)
        {
            keyRepeatGuard = k;
            setRecording (! transport->recording.load());
        }
        return true;
    }
    if (is (ShortcutBindings::newTrack))
    {
        showAddTrackDialog();
        return true;
    }
    if (is (ShortcutBindings::loopSetIn))
    {
        const int in = transport->positionTicks.load();
        song->loopStartTick = in;
        if (in >= song->loopEndTick)
            song->loopEndTick = in + 16 * song->ppq;
        transport->setLoopRange (song->loopStartTick, song->loopEndTick);
        projectChanged (true);
        return true;
    }
    if (is (ShortcutBindings::loopSetOut))
    {
        const int out = transport->positionTicks.load();
        if (song->loopStartTick >= out)
            return true;
        song->loopEndTick = out;
        transport->setLoopRange (song->loopStartTick, song->loopEndTick);
        projectChanged (true);
        return true;
    }

    // 24. - 26.
    if (k >= '1' && k <= '7' && ! ctrl && ! alt && ! shift
        && dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) == nullptr)
    {
        setEditTool (k - '1');
        return true;
    }
    if (k == '/' && ctrl)
    {
        showShortcutList();
        return true;
    }
    return false;
}
