#pragma once

#include <QWidget>

class TavroApp;

// The settings window, at least 960 by 640, centred when it opens; it navigates with a router
// of its own, so its pane and the main window's tab change independently.
class SettingsWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsWindow(TavroApp &app, QWidget *parent = nullptr);

    void open();

private:
    TavroApp &m_app;
};
