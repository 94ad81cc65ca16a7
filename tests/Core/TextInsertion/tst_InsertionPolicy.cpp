/*
 * Tables of inputs and expected results pin down two static functions: one cleans dictated text
 * for its target, the other decides whether the target is a terminal. Each `_data` slot fills a
 * table, and Qt Test runs the slot of the same name once per row, fetching the columns by name and
 * type. The list of application identifiers picks the rule, so the same text can give different
 * results for an editor and a terminal.
 */
#include "Core/TextInsertion/InsertionPolicy.h"

#include <QTest>

class TestInsertionPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clean_data();
    void clean();
    void terminals_data();
    void terminals();
};

void TestInsertionPolicy::clean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<QString>("expected");
    const QStringList editor { u"org.kde.kate"_qs, u"kate"_qs };
    const QStringList terminal { u"gnome-terminal-server"_qs, u"Gnome-terminal"_qs };

    // A carriage return followed by a line feed counts as one break, so "one\r\ntwo" gets one line
    // feed, not two.
    QTest::newRow("line endings become line feeds") << u"one\r\ntwo\rthree\n"_qs << editor << u"one\ntwo\nthree\n"_qs;
    // The literal carries its length, so the U+0000 after "a" does not end the input and the
    // characters behind it are tested too.
    QTest::newRow("controls go, tabs and trailing breaks stay")
        << u"a\u0000b\u000Bc\u0085d\u007F\te \n"_qs << editor << u"abcd\te \n"_qs;
    QTest::newRow("unknown application is not a terminal") << u" x\n"_qs << QStringList() << u" x\n"_qs;
    QTest::newRow("paragraph separators pass elsewhere") << u"a\u2028b"_qs << editor << u"a\u2028b"_qs;
    QTest::newRow("terminal command loses its line break") << u"ls -la\n"_qs << terminal << u"ls -la"_qs;
    QTest::newRow("terminal runs of separators become one space")
        << u"git\t\tstatus\r\n\nnow"_qs << terminal << u"git status now"_qs;
    QTest::newRow("terminal trims both ends") << u"  \n echo hi \n "_qs << terminal << u"echo hi"_qs;
    // Only runs holding a tab or a break shrink to one space; two plain spaces between words stay
    // two.
    QTest::newRow("terminal keeps inner spaces") << u"a  b"_qs << terminal << u"a  b"_qs;
    QTest::newRow("terminal line separator") << u"a\u2028b\u2029c"_qs << terminal << u"a b c"_qs;
    // QString compares null and empty as equal, so either result passes.
    QTest::newRow("terminal only breaks gives nothing") << u"\n\r\n\t"_qs << terminal << QString();
    // The first name is no terminal's, so one match anywhere in the list is enough.
    QTest::newRow("terminal matched by its class alone")
        << u"make\n"_qs << QStringList { u"tavro-test"_qs, u"XTerm"_qs } << u"make"_qs;
    // The rocket is two UTF-16 code units, and a filter working unit by unit must keep both.
    QTest::newRow("emoji survive") << u"go 🚀\n"_qs << terminal << u"go 🚀"_qs;
}

void TestInsertionPolicy::clean()
{
    QFETCH(QString, text);
    QFETCH(QStringList, identifiers);
    QFETCH(QString, expected);
    QCOMPARE(InsertionPolicy::clean(text, identifiers), expected);
}

void TestInsertionPolicy::terminals_data()
{
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<bool>("terminal");
    // Window classes (instance, class) and desktop ids as the terminals set them.
    QTest::newRow("GNOME Terminal") << QStringList { u"org.gnome.Terminal"_qs, u"Gnome-terminal"_qs } << true;
    QTest::newRow("Konsole") << QStringList { u"org.kde.konsole"_qs, u"konsole"_qs } << true;
    QTest::newRow("xterm") << QStringList { u"xterm"_qs, u"XTerm"_qs } << true;
    QTest::newRow("kitty") << QStringList { u"kitty"_qs } << true;
    QTest::newRow("Alacritty") << QStringList { u"Alacritty"_qs } << true;
    QTest::newRow("WezTerm") << QStringList { u"org.wezfurlong.wezterm"_qs } << true;
    QTest::newRow("foot") << QStringList { u"foot"_qs } << true;
    QTest::newRow("Tilix") << QStringList { u"com.gexperts.Tilix"_qs } << true;
    QTest::newRow("Terminator") << QStringList { u"Terminator"_qs, u"terminator"_qs } << true;
    QTest::newRow("Xfce Terminal") << QStringList { u"Xfce4-terminal"_qs, u"xfce4-terminal"_qs } << true;
    QTest::newRow("Ghostty") << QStringList { u"com.mitchellh.ghostty"_qs } << true;
    QTest::newRow("editor") << QStringList { u"org.kde.kate"_qs, u"kate"_qs } << false;
    QTest::newRow("browser") << QStringList { u"firefox-esr"_qs, u"Navigator"_qs } << false;
    // "kitty" matches above while "KITTY" does not, so names must not be case-folded before the
    // lookup.
    QTest::newRow("case matters") << QStringList { u"KITTY"_qs } << false;
    QTest::newRow("nothing known") << QStringList() << false;
}

void TestInsertionPolicy::terminals()
{
    QFETCH(QStringList, identifiers);
    QFETCH(bool, terminal);
    QCOMPARE(InsertionPolicy::isTerminal(identifiers), terminal);
}

QTEST_GUILESS_MAIN(TestInsertionPolicy)
#include "tst_InsertionPolicy.moc"
