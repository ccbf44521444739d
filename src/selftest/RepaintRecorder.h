#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Records the areas JUCE marks for repainting in a real component: its own repaint calls and those
// its visible descendants pass up, in the component's coordinates, exactly as JUCE hands them to
// the component (clipped to its bounds). Works without a window: it sits in the component's
// cached-image slot for its lifetime, painting the component as usual, so it must not be used on a
// component buffered to an image. Message thread. Header-only, for self-tests and unit tests alike.
class RepaintRecorder final
{
public:
    explicit RepaintRecorder (juce::Component& componentToWatch) : component (&componentToWatch)
    {
        jassert (componentToWatch.getCachedComponentImage() == nullptr);
        auto owned = std::make_unique<Recording> (componentToWatch);
        recording = owned.get();
        componentToWatch.setCachedComponentImage (owned.release());
        clear(); // JUCE repaints the component whole when its cached image changes
    }

    ~RepaintRecorder()
    {
        if (component != nullptr && component->getCachedComponentImage() == recording)
            component->setCachedComponentImage (nullptr);
    }

    // Every area marked since construction or the last clear(), as one list (empty when none).
    juce::RectangleList<int> getArea() const { return alive() ? recording->area : juce::RectangleList<int>(); }
    // How many repaint requests reached the component.
    int getNumRepaints() const noexcept { return alive() ? recording->count : 0; }
    void clear()
    {
        if (alive())
        {
            recording->area.clear();
            recording->count = 0;
        }
    }

private:
    struct Recording final : juce::CachedComponentImage
    {
        explicit Recording (juce::Component& c) : owner (c) {}

        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& r) override
        {
            area.add (r);
            ++count;
            return true; // the repaint goes on to the parent or the window as before
        }
        void releaseResources() override {}

        juce::Component& owner;
        juce::RectangleList<int> area;
        int count = 0;
    };

    bool alive() const noexcept { return component != nullptr && component->getCachedComponentImage() == recording; }

    juce::Component::SafePointer<juce::Component> component;
    Recording* recording = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RepaintRecorder)
};
