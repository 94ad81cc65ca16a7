#pragma once

// The places where the user sets up what dictation needs. The system implementation starts the
// desktop's own sound or accessibility settings when one is installed (no shell involved), and
// shows the recognition model's folder for speech recognition.
class SystemSettingsLinks
{
public:
    enum class Pane { microphone, speechRecognition, accessibility };

    virtual ~SystemSettingsLinks() = default;

    // False when there is nothing to open for `pane` on this desktop.
    virtual bool open(Pane pane) = 0;

    static SystemSettingsLinks &system();
};
