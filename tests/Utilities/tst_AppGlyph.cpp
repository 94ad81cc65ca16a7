/*
 * Checks how an application's name and identifier, either of which may be missing, are turned into
 * a symbol name. Keywords are tried in a fixed order, and a general symbol is used if none is
 * found.
 */
#include "Utilities/AppGlyph.h"
#include "Utilities/Symbols.h"

#include <QTest>

using OptionalText = std::optional<QString>;

class TestAppGlyph : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void symbol_data()
    {
        QTest::addColumn<OptionalText>("name");
        QTest::addColumn<OptionalText>("id");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("Mail") << OptionalText(u"Mail"_qs) << OptionalText() << u"envelope.fill"_qs;
        QTest::newRow("Gmail in a browser") << OptionalText(u"Gmail"_qs) << OptionalText() << u"envelope.fill"_qs;
        // The name says "Slack", but "mail" in the identifier wins, so a keyword is sought in both
        // texts before the next one is tried.
        QTest::newRow("mail wins over a later keyword")
            << OptionalText(u"Slack"_qs) << OptionalText(u"org.mail.slack"_qs) << u"envelope.fill"_qs;
        // "Xcode" also contains "code", so the more specific keyword must be tried first.
        QTest::newRow("Xcode before code") << OptionalText(u"Xcode"_qs) << OptionalText() << u"hammer.fill"_qs;
        QTest::newRow("code by identifier") << OptionalText() << OptionalText(u"com.visualstudio.code"_qs)
                                            << u"chevron.left.forwardslash.chevron.right"_qs;
        // Keywords match anywhere inside a word: "Research" holds "arc".
        QTest::newRow("research contains arc") << OptionalText(u"Research"_qs) << OptionalText() << u"globe"_qs;
        QTest::newRow("upper case application side")
            << OptionalText(u"TERMINAL"_qs) << OptionalText() << u"terminal.fill"_qs;
        QTest::newRow("nothing") << OptionalText() << OptionalText() << u"text.bubble.fill"_qs;
        QTest::newRow("no keyword") << OptionalText(u"Gimp"_qs) << OptionalText(u"org.gimp"_qs)
                                    << u"text.bubble.fill"_qs;
    }
    void symbol()
    {
        QFETCH(OptionalText, name);
        QFETCH(OptionalText, id);
        QFETCH(QString, symbol);
        QCOMPARE(AppGlyph::symbol(name, id), symbol);
    }
};

QTEST_MAIN(TestAppGlyph)
#include "tst_AppGlyph.moc"
