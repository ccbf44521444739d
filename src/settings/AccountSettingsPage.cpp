#include "settings/AccountSettingsPage.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "platform/DisplayAccess.h"
#include "ui/Theme.h"

namespace
{
void accountStyleLabel (juce::Label& label, float height, int flags, juce::uint32 colour)
{
    label.setFont (localizedUiFont (height, flags));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setJustificationType (juce::Justification::centredLeft);
}

void accountStyleButton (juce::TextButton& button, juce::uint32 text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27272b));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (text));
}

constexpr const char* demoEmail = "preview@example.com";
} // namespace

bool AccountSettingsPage::commandLineAsksForDemo (const juce::String& commandLine)
{
    juce::StringArray parts;
    parts.addTokens (commandLine, true);
    for (const auto& part : parts)
        if (part.unquoted().equalsIgnoreCase ("--account-demo"))
            return true;
    return false;
}

AccountSettingsPage::AccountSettingsPage (MainComponent* ownerToUse)
    : owner (ownerToUse)
{
    demoMode = owner == nullptr || commandLineAsksForDemo (juce::JUCEApplicationBase::getCommandLineParameters());

    setComponentID ("accountSettings");
    // On Linux the toolkit's launch reports success whenever its shell starts, browser or not.
    launchBrowser = [] (const juce::URL& url) { return webBrowserAvailable() && url.launchInDefaultBrowser(); };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &refreshButton, &nameLabel, &emailLabel, &connectionLabel,
                                                             &lastUpdatedLabel, &logoutButton, &promptLabel, &browserButton,
                                                             &tokenCaption, &tokenEditor, &connectButton, &statusLabel })
        addChildComponent (c);

    titleLabel.setText (uiText ("Account", "アカウント"), juce::dontSendNotification);
    accountStyleLabel (titleLabel, 26.0f, juce::Font::bold, 0xfff3c489);
    refreshButton.setButtonText (uiText ("Refresh", "更新"));
    accountStyleButton (refreshButton, 0xffffffff);
    accountStyleLabel (nameLabel, 22.0f, juce::Font::bold, 0xffffffff);
    accountStyleLabel (emailLabel, 16.0f, juce::Font::plain, 0xfff2f2f3);
    accountStyleLabel (connectionLabel, 15.0f, juce::Font::plain, 0xffe4e4e7);
    accountStyleLabel (lastUpdatedLabel, 14.0f, juce::Font::plain, 0xffe4e4e7);
    logoutButton.setButtonText (uiText ("Log out", "ログアウト"));
    accountStyleButton (logoutButton, 0xffef4444);
    promptLabel.setText (uiText ("Sign in with your KalloStudio account to use AI generation.",
                                 "AI生成を使うには KalloStudio アカウントでログインしてください。"), juce::dontSendNotification);
    accountStyleLabel (promptLabel, 17.0f, juce::Font::plain, 0xfff2f2f3);
    promptLabel.setJustificationType (juce::Justification::topLeft);
    browserButton.setButtonText (uiText ("Log in with KalloStudio", "KalloStudio でログイン"));
    accountStyleButton (browserButton, 0xfff2f2f3);
    tokenCaption.setText (uiText ("Desktop token", "デスクトップトークン"), juce::dontSendNotification);
    accountStyleLabel (tokenCaption, 15.0f, juce::Font::plain, 0xfff2f2f3);
    tokenEditor.setPasswordCharacter ('*');
    tokenEditor.setFont (localizedUiFont (18.0f));
    tokenEditor.setTextToShowWhenEmpty (uiText ("Paste the token only if the app did not reopen automatically",
                                                "アプリが自動で開かなかった場合のみトークンを貼り付け"), juce::Colour (0xffdbdbdf));
    tokenEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1b1e));
    tokenEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    tokenEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2b2b2f));
    // Centred in its 46 px row like the other settings fields.
    tokenEditor.setJustification (juce::Justification::centredLeft);
    tokenEditor.setIndents (10, 0);
    connectButton.setButtonText (uiText ("Connect", "接続"));
    accountStyleButton (connectButton, 0xffffffff);
    accountStyleLabel (statusLabel, 14.0f, juce::Font::plain, 0xffe4e4e7);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setVisible (true);
    signInAddressField.setReadOnly (true);
    signInAddressField.setComponentID ("signInAddress");
    signInAddressField.setFont (localizedUiFont (14.0f));
    signInAddressField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1b1e));
    signInAddressField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    signInAddressField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2b2b2f));
    signInAddressField.setJustification (juce::Justification::centredLeft);
    signInAddressField.setIndents (10, 0);
    addChildComponent (signInAddressField);
    titleLabel.setVisible (true);

    refreshButton.onClick = [this] { refreshAccount(); };
    browserButton.onClick = [this] { beginBrowserSignIn(); };
    connectButton.onClick = [this] { connectDesktopToken(); };
    logoutButton.onClick = [this] { confirmLogout(); };

    if (auto* a = auth())
        a->addListener (this);
    refreshDisplay();
}

AccountSettingsPage::~AccountSettingsPage()
{
    if (auto* a = auth())
        a->removeListener (this);
}

AuthManager* AccountSettingsPage::auth() const
{
    return owner != nullptr && ownerAlive != nullptr ? &owner->getAuthManager() : nullptr;
}

bool AccountSettingsPage::isSignedInView() const
{
    return demoMode || (auth() != nullptr && auth()->isSignedIn());
}

void AccountSettingsPage::refreshDisplay()
{
    const bool signedIn = isSignedInView();
    for (auto* c : std::initializer_list<juce::Component*> { &refreshButton, &nameLabel, &emailLabel, &connectionLabel, &lastUpdatedLabel, &logoutButton })
        c->setVisible (signedIn);
    for (auto* c : std::initializer_list<juce::Component*> { &promptLabel, &browserButton, &tokenCaption, &tokenEditor, &connectButton })
        c->setVisible (! signedIn);
    if (signedIn)
        signInAddressField.setVisible (false);

    AccountState record;
    juce::int64 verifiedAt = 0;
    bool verified = false;
    if (auto* a = auth())
    {
        record = a->getAccountState();
        verifiedAt = a->getVerifiedAtMs();
        verified = a->isSessionVerified();
    }
    if (demoMode)
    {
        record.name = "UI Preview";
        record.email = demoEmail;
        verifiedAt = juce::Time::currentTimeMillis();
        verified = true;
    }

    auto name = record.name.trim();
    if (name.isEmpty() && record.email.containsChar ('@'))
        name = record.email.upToFirstOccurrenceOf ("@", false, false);
    if (name.isEmpty())
        name = uiText ("KalloStudio user", "KalloStudio ユーザー");
    nameLabel.setText (name, juce::dontSendNotification);
    emailLabel.setText (record.email, juce::dontSendNotification);

    if (demoMode)
        connectionLabel.setText ("UI Preview (test data)", juce::dontSendNotification);
    else
        connectionLabel.setText (verified ? uiText ("Connected to KalloStudio account", "KalloStudio アカウントに接続しています")
                                          : uiText ("Cannot connect to KalloStudio - showing the last update",
                                                    "KalloStudio に接続できません - 前回の情報を表示しています"),
                                 juce::dontSendNotification);

    lastUpdatedLabel.setText (verifiedAt > 0 ? uiText ("Last updated ", "最終更新 ")
                                                   + juce::Time (verifiedAt).formatted ("%Y/%m/%d %H:%M")
                                             : juce::String(), juce::dontSendNotification);

    refreshButton.setEnabled (signedIn && ! refreshing);

    if (getWidth() > 0)
    {
        int viewportHeight = 0;
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
            viewportHeight = viewport->getHeight();
        setSize (getWidth(), juce::jmax (getPreferredHeight (getWidth()), viewportHeight));
        resized();
        repaint();
    }
}

void AccountSettingsPage::refreshIfSignedIn()
{
    if (auto* a = auth(); a != nullptr && ! demoMode && a->getToken().isNotEmpty())
        refreshAccount();
}

void AccountSettingsPage::beginBrowserSignIn()
{
    if (auth() == nullptr)
        return;
    const auto address = auth()->beginDesktopSignIn();
    const bool opened = launchBrowser != nullptr && launchBrowser (juce::URL (address));
    signInAddressField.setText (opened ? juce::String() : address, false);
    signInAddressField.setVisible (! opened);
    if (opened)
        statusLabel.setText (uiText ("Complete login in the browser. This app should reopen automatically.",
                                     "ブラウザーでログインを完了してください。通常はこのアプリが自動で開きます。"), juce::dontSendNotification);
    else
        statusLabel.setText (uiText ("No web browser was found. Open this address in a browser to sign in:",
                                     "Web ブラウザーが見つかりませんでした。ログインするには、このアドレスをブラウザーで開いてください:"),
                             juce::dontSendNotification);
    resized();
}

void AccountSettingsPage::connectDesktopToken()
{
    if (auth() == nullptr)
        return;
    const auto token = tokenEditor.getText().trim();
    if (token.isEmpty())
    {
        statusLabel.setText (uiText ("Paste the desktop token first.", "デスクトップトークンを貼り付けてください。"), juce::dontSendNotification);
        return;
    }
    connectButton.setEnabled (false);
    statusLabel.setText (uiText ("Connecting...", "接続しています..."), juce::dontSendNotification);

    juce::WeakReference<AccountSettingsPage> weak (this);
    auth()->submitDesktopTokenAsync (token, [weak] (const AuthManager::AuthResult& result)
    {
        auto* page = weak.get();
        if (page == nullptr)
            return;
        page->connectButton.setEnabled (true);
        if (result.ok)
        {
            page->tokenEditor.clear();
            page->statusLabel.setText (uiText ("Login connected.", "ログインを接続しました。"), juce::dontSendNotification);
        }
        else
        {
            page->statusLabel.setText (uiText ("Could not connect: ", "接続できませんでした: ") + result.message, juce::dontSendNotification);
        }
        page->refreshDisplay();
    });
}

void AccountSettingsPage::refreshAccount()
{
    if (refreshing)
        return;
    if (demoMode)
    {
        statusLabel.setText (uiText ("Demo data is already current.", "デモ表示は最新です。"), juce::dontSendNotification);
        return;
    }
    if (auth() == nullptr)
        return;

    refreshing = true;
    refreshButton.setEnabled (false);
    statusLabel.setText (uiText ("Refreshing account information...", "アカウント情報を更新しています..."), juce::dontSendNotification);

    juce::WeakReference<AccountSettingsPage> weak (this);
    auth()->refreshAccountAsync ([weak] (const AuthManager::AuthResult& result)
    {
        auto* page = weak.get();
        if (page == nullptr)
            return;
        page->refreshing = false;
        if (! result.ok)
            page->statusLabel.setText (uiText ("Could not update: ", "更新できませんでした: ") + result.message, juce::dontSendNotification);
        page->refreshDisplay();
    });
}

void AccountSettingsPage::confirmLogout()
{
    if (demoMode)
        return;

    juce::WeakReference<AccountSettingsPage> weak (this);
    auto onAnswer = [weak] (bool confirmed)
    {
        if (auto* page = weak.get(); page != nullptr && confirmed)
            page->logOut();
    };

    if (askLogout)
    {
        askLogout (onAnswer);
        return;
    }
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, uiText ("Log out?", "ログアウトしますか？"),
                                        uiText ("AI generation will be unavailable until you sign in again. Your projects stay on this computer.",
                                                "もう一度サインインするまでAI生成は使えません。プロジェクトはこのパソコンに残ります。"),
                                        uiText ("Log out", "ログアウト"), uiText ("Cancel", "キャンセル"), nullptr,
                                        juce::ModalCallbackFunction::create ([onAnswer] (int result) { onAnswer (result != 0); }));
}

void AccountSettingsPage::logOut()
{
    if (auth() == nullptr)
        return;
    auth()->signOut();
    statusLabel.setText (uiText ("Logged out.", "ログアウトしました。"), juce::dontSendNotification);
    refreshDisplay();
}

int AccountSettingsPage::getPreferredHeight (int width) const
{
    const int m = width < 600 ? 18 : 40;
    const int inner = isSignedInView() ? 46 + 12 + 116 + 24 + 46 + 12 + 26 + 54 : 46 + 12 + 62 + 12 + 46 + 28 + 24 + 6 + 46 + 10 + 28 + 36;
    return inner + 2 * m;
}

void AccountSettingsPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e10));
    if (isSignedInView() && ! identityBounds.isEmpty())
    {
        g.setColour (juce::Colour (0xff2b2b2f));
        g.fillRect (identityBounds.getX(), identityBounds.getBottom() - 1, identityBounds.getWidth(), 1);
    }
}

void AccountSettingsPage::resized()
{
    const int m = getWidth() < 600 ? 18 : 40;
    auto area = getLocalBounds().reduced (m);
    const int W = juce::jmax (0, area.getWidth());
    auto take = [&area] (int h) { return area.removeFromTop (juce::jmax (0, juce::jmin (h, area.getHeight()))); };
    const bool signedIn = isSignedInView();

    {
        auto header = take (46);
        if (signedIn)
        {
            refreshButton.setBounds (header.removeFromRight (juce::jmin (110, W)));
            header.removeFromRight (juce::jmin (8, header.getWidth()));
        }
        titleLabel.setBounds (header);
    }
    take (12);

    if (! signedIn)
    {
        promptLabel.setBounds (take (62));
        take (12);
        browserButton.setBounds (take (46));
        take (28);
        tokenCaption.setBounds (take (24));
        take (6);
        auto row = take (46);
        connectButton.setBounds (row.removeFromRight (juce::jmin (120, W)));
        row.removeFromRight (juce::jmin (10, row.getWidth()));
        tokenEditor.setBounds (row);
        take (10);
        statusLabel.setBounds (take (28));
        signInAddressField.setBounds (take (36));
        identityBounds = {};
        return;
    }

    identityBounds = take (116);
    auto block = identityBounds;
    block.removeFromTop (12);
    nameLabel.setBounds (block.removeFromTop (30));
    block.removeFromTop (2);
    emailLabel.setBounds (block.removeFromTop (24));
    connectionLabel.setBounds (block.removeFromTop (26));
    take (24);
    logoutButton.setBounds (take (46).withWidth (juce::jmin (160, W)));
    take (12);
    lastUpdatedLabel.setBounds (take (26));
    statusLabel.setBounds (take (54));
}
