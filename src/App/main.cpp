#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro"));
    QApplication::setOrganizationDomain(QStringLiteral("tavro.app"));
    QApplication::setDesktopFileName(QStringLiteral("com.tavro.app"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavro"));
    window.resize(1200, 860);
    window.show();
    return app.exec();
}
