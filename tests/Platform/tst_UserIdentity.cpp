/*
 * Pins down how an account's full name becomes the name and initials shown for the user. A table
 * of account strings is fed through a callback handed to UserIdentity, so most cases do not depend
 * on who runs them. The last test turns to the real account and compares the result with the
 * password database, read here independently.
 */
#include "Platform/UserIdentity.h"

#include <QTest>

#include <pwd.h>
#include <unistd.h>

class TestUserIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesAndInitials_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("initials");
        // At most two words count towards the initials, so the third gives no G.
        QTest::newRow("three words") << u"alpha beta gamma"_qs << u"alpha beta gamma"_qs << u"AB"_qs;
        QTest::newRow("runs of spaces") << u"   alpha    beta  "_qs << u"alpha    beta"_qs << u"AB"_qs;
        QTest::newRow("one word") << u"alpha"_qs << u"alpha"_qs << u"A"_qs;
        QTest::newRow("one letter") << u"x"_qs << u"x"_qs << u"X"_qs;
        QTest::newRow("accented") << u"élodie martin"_qs << u"élodie martin"_qs << u"ÉM"_qs;
        // The letter and its combining accent are two code points but one visible character, and
        // the initial has to keep both.
        QTest::newRow("combining accent") << u"e\u0301lodie"_qs << u"e\u0301lodie"_qs << u"E\u0301"_qs;
        // Upper-casing can lengthen a letter: ß becomes SS, so two words give three characters
        // here.
        QTest::newRow("sharp s") << u"ßandra ølund"_qs << u"ßandra ølund"_qs << u"SSØ"_qs;
        QTest::newRow("hyphenated first word") << u"anne-marie"_qs << u"anne-marie"_qs << u"A"_qs;
        QTest::newRow("hyphenated then surname") << u"anne-marie dupont"_qs << u"anne-marie dupont"_qs << u"AD"_qs;
        // Only the space separates words; a tab inside the name does not.
        QTest::newRow("tab inside") << u"alpha\tbeta"_qs << u"alpha\tbeta"_qs << u"A"_qs;
        QTest::newRow("newlines around") << u"\n alpha beta \n"_qs << u"alpha beta"_qs << u"AB"_qs;
        QTest::newRow("empty") << QString() << u"You"_qs << u"Y"_qs;
        QTest::newRow("only white space") << u" \t "_qs << u"You"_qs << u"Y"_qs;
        // The letters are cased the same in every language (no dotted capital I).
        QTest::newRow("i") << u"ingrid"_qs << u"ingrid"_qs << u"I"_qs;
    }
    void namesAndInitials()
    {
        QFETCH(QString, account);
        QFETCH(QString, fullName);
        QFETCH(QString, initials);
        // Counts the callback's calls. The expected total of 2 means one read for each accessor
        // and none by the constructor.
        int reads = 0;
        const UserIdentity identity([&] {
            ++reads;
            return account;
        });
        QCOMPARE(identity.fullName(), fullName);
        QCOMPARE(identity.initials(), initials);
        // Read afresh every time.
        QCOMPARE(reads, 2);
    }

    void systemAccountNameIsTheGecosNameField()
    {
        // The entry lives in storage that a later lookup may overwrite, so its text is copied into
        // a QString before UserIdentity is asked.
        const passwd *entry = getpwuid(getuid());
        QVERIFY(entry);
        const QString gecos = QString::fromUtf8(entry->pw_gecos ? entry->pw_gecos : "");
        // Only the part before the first comma counts: "alpha beta,room 1" gives "alpha beta".
        QCOMPARE(UserIdentity::accountFullName(), gecos.section(u',', 0, 0));
        QVERIFY(!UserIdentity::accountFullName().contains(u','));
        QVERIFY(!UserIdentity().initials().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserIdentity)
#include "tst_UserIdentity.moc"
