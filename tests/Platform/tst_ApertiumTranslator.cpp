/*
 * Tests on-device translation through the apertium command, both directly and behind
 * TranslationService with the user signed out. Some tests run the real program and need its
 * English–Spanish pair installed; others use a shell script written into a temporary directory, or
 * a path where no program exists. Tasks are awaited in the test, and outcomes are compared
 * together with the captured log lines. The tests also cover what happens around the translation:
 * awkward text arrives intact, blanks left by dropped words are closed up, and a program that
 * hangs is stopped along with its child.
 */
#include "Platform/Linux/ApertiumTranslator.h"
#include "Services/TranslationService.h"

#include "support/AwaitTask.h"
#include "support/FakeCloudAuth.h"
#include "support/LogCapture.h"
#include "support/TranslationOutcomeText.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using Outcome = TranslationService::Outcome;
using Translated = TranslationService::Translated;
using Failed = TranslationService::Failed;
using Status = OnDeviceTranslator::Status;

namespace {

// A stand-in for the apertium program: it lists "eng-spa" like Debian's package, and
// otherwise runs `body`.
QString writeFakeApertium(const QTemporaryDir &dir, const QByteArray &body)
{
    // Returns an empty path if the script can't be written.
    const QString path = dir.filePath(u"apertium"_qs);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The -l check comes first and exits, so listing the modes works whatever the body does, even
    // when the body never ends. The mode is indented, so whoever reads the list must cope with
    // leading blanks.
    script.write("#!/bin/sh\nif [ \"$1\" = -l ]; then echo '  eng-spa'; exit 0; fi\n" + body);
    script.close();
    // A newly written file is not executable, and without this bit the script could not be started
    // as a program.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Whether the process is still running (a zombie waiting for its parent counts as gone).
bool isAlive(qint64 pid)
{
    // Signal 0 delivers nothing; the call just reports whether the process can be signalled. A
    // zombie still passes, hence the look at its state below.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(u"/proc/%1/stat"_qs.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads like "123 (sh) S 1 ...", with the state letter two characters after the
    // closing bracket: here the bracket is at 7 and the state at 9. The last bracket is taken
    // because the program name may itself contain brackets or blanks.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line.at(state) != 'Z';
}

// Gives 0 if the file is missing or holds no number, which callers must check before using the
// result as a process id. Trimming removes the newline that echo adds.
qint64 pidIn(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

// The directory, the account and the network manager are shared by the tests. The services hold on
// to no state between tests, as each test builds its own translator and service.
class TestApertiumTranslator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void modeFor_data();
    void modeFor();
    void statusOfInstalledPairs();
    void missingApertiumOffersThePackage();
    void signedOutTranslation_data();
    void signedOutTranslation();
    void textReachesApertiumUnharmed();
    void metacharactersSurviveApertium();
    void droppedWordsLeaveNoGap_data();
    void droppedWordsLeaveNoGap();
    void hungApertiumIsStopped();

private:
    QTemporaryDir m_dir;
    FakeCloudAuth m_auth;
    QNetworkAccessManager m_session;
};

void TestApertiumTranslator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The backend must not answer: every outcome here comes from this computer.
    m_auth.setSignedIn(false);
}

void TestApertiumTranslator::modeFor_data()
{
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QLocale::Language>("from");
    QTest::addColumn<QLocale::Language>("to");
    QTest::addColumn<QString>("mode"); // empty: none

    const QStringList debian { u"eng-spa"_qs, u"spa-eng"_qs, u"spa-eng_US"_qs };
    QTest::newRow("English to Spanish") << debian << QLocale::English << QLocale::Spanish << u"eng-spa"_qs;
    // The variant is listed first on purpose: taking the first mode that fits would give
    // spa-eng_US.
    QTest::newRow("the plain mode before a variant")
        << QStringList { u"spa-eng_US"_qs, u"spa-eng"_qs } << QLocale::Spanish << QLocale::English << u"spa-eng"_qs;
    QTest::newRow("a variant when it is all there is")
        << QStringList { u"eng-spa_ES"_qs } << QLocale::English << QLocale::Spanish << u"eng-spa_ES"_qs;
    // The opposite direction comes first in the list, so matching the two codes in either order
    // would pick fr-es.
    QTest::newRow("two-letter codes") << QStringList { u"fr-es"_qs, u"es-fr"_qs } << QLocale::Spanish << QLocale::French
                                      << u"es-fr"_qs;
    QTest::newRow("French not listed") << debian << QLocale::English << QLocale::French << QString();
    // Apertium lists "*" when it has no pair at all.
    QTest::newRow("nothing installed") << QStringList { u"*"_qs } << QLocale::English << QLocale::Spanish << QString();
    // A third part, or a missing second one, means the mode does not translate from one language
    // to another, even if it begins with the right pair.
    QTest::newRow("not a translation mode")
        << QStringList { u"eng-spa-tagger"_qs, u"eng"_qs } << QLocale::English << QLocale::Spanish << QString();
    QTest::newRow("no source language") << debian << QLocale::AnyLanguage << QLocale::Spanish << QString();
    // Qt's code for the C locale is "C", so the listed mode would match by name alone. It must
    // still be refused, since C is not a language.
    QTest::newRow("C locale") << QStringList { u"C-spa"_qs } << QLocale::C << QLocale::Spanish << QString();
}

void TestApertiumTranslator::modeFor()
{
    QFETCH(QStringList, modes);
    QFETCH(QLocale::Language, from);
    QFETCH(QLocale::Language, to);
    QFETCH(QString, mode);
    // An empty column stands for std::nullopt, so returning an empty mode name in place of nothing
    // would fail.
    QCOMPARE(ApertiumTranslator::modeFor(modes, from, to), mode.isEmpty() ? std::nullopt : std::optional(mode));
}

// Uses the real program with its English–Spanish pair in both directions, so the result depends on
// what is installed on the machine running the test.
void TestApertiumTranslator::statusOfInstalledPairs()
{
    // What Debian's apertium-eng-spa gives; French and German are not packaged for English.
    ApertiumTranslator apertium;
    const OnDeviceTranslator::Availability installed { Status::installed, {} };
    const OnDeviceTranslator::Availability unsupported { Status::unsupported, {} };
    QCOMPARE(awaitTask(apertium.status(QLocale::English, QLocale::Spanish)), installed);
    QCOMPARE(awaitTask(apertium.status(QLocale::Spanish, QLocale::English)), installed);
    QCOMPARE(awaitTask(apertium.status(QLocale::English, QLocale::French)), unsupported);
    QCOMPARE(awaitTask(apertium.status(QLocale::English, QLocale::German)), unsupported);
}

void TestApertiumTranslator::missingApertiumOffersThePackage()
{
    // Nothing creates this file, so starting it fails as it would on a computer without Apertium.
    ApertiumTranslator missing(m_dir.filePath(u"no-such-apertium"_qs));
    // Supported means the pair could be had by installing the named package. English to French has
    // no such package, so the next check expects no offer.
    QCOMPARE(awaitTask(missing.status(QLocale::English, QLocale::Spanish)),
        (OnDeviceTranslator::Availability { Status::supported, u"apertium-eng-spa"_qs }));
    QCOMPARE(awaitTask(missing.status(QLocale::English, QLocale::French)), OnDeviceTranslator::Availability {});

    // The package name from the status ends up in the message to the user, beside the other way
    // out, signing in.
    TranslationService service(m_auth, &m_session, missing);
    QCOMPARE(awaitTask(service.translate(u"Hello"_qs, TranslationTarget::spanish, QLocale(u"en_US"_qs))),
        Outcome(Failed { u"Couldn't translate. Install Spanish with the package apertium-eng-spa, or sign in to "
                         u"Tavro. Your original words were used."_qs }));
}

void TestApertiumTranslator::signedOutTranslation_data()
{
    QTest::addColumn<TranslationTarget>("target");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QStringList>("log");

    // The expected sentence is what the real language pair produces, clumsy "es" included, so
    // different language data may need a new text here. The log line carries the target's code and
    // none of the user's words.
    QTest::newRow("Spanish on the device")
        << TranslationTarget::spanish << Outcome(Translated { u"El gato es en la mesa."_qs, true, std::nullopt })
        << QStringList { LogCapture::line(QtInfoMsg, TranslationService::translatedOnDeviceLog, u" es") };
    QTest::newRow("French: a message, not an error")
        << TranslationTarget::french
        << Outcome(Failed { u"Couldn't translate into French right now. Your original words were used."_qs })
        << QStringList();
}

void TestApertiumTranslator::signedOutTranslation()
{
    QFETCH(TranslationTarget, target);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, log);
    ApertiumTranslator apertium;
    TranslationService service(m_auth, &m_session, apertium);
    // Has to exist before the translation starts, or the lines logged meanwhile would be missed.
    LogCapture capture("com.tavro.app.Transcription");
    // The leading blank and the final newline of the input are absent from the expected
    // translation.
    QCOMPARE(awaitTask(service.translate(u" The cat is on the table.\n"_qs, target, QLocale(u"en_US"_qs))), expected);
    QCOMPARE(capture.lines(), log);
    // A signed-out translation must not even ask for the authorisation headers a backend call
    // would need.
    QCOMPARE(m_auth.headerRequests(), 0);
}

void TestApertiumTranslator::textReachesApertiumUnharmed()
{
    // Whatever the text holds goes to Apertium byte for byte, on standard input.
    QTemporaryDir dir;
    // cat sends its input straight back, so the result equals the text only if nothing was quoted,
    // expanded or cut on the way in or out.
    ApertiumTranslator echo(writeFakeApertium(dir, "exec cat\n"));
    // Mixes shell substitutions, a redirection, format placeholders, option-like words, blank
    // lines and characters outside ASCII.
    const QString text = u"Run $(touch pwned) and `touch pwned`; echo \"quoted\" 'single' | tee > x & * ~ \\n\n"
                         u"second line\n\n\tthird line: café 😀 %s %1 -u -l"_qs;
    QCOMPARE(awaitTask(echo.translate(text, QLocale::English, QLocale::Spanish)), text);
    // The commands in the text name relative files, so they would land in whichever directory the
    // program ran in. Both likely places are checked.
    QVERIFY(!QFile::exists(u"pwned"_qs));
    QVERIFY(!QFile::exists(dir.filePath(u"pwned"_qs)));
    QVERIFY(!QFile::exists(dir.filePath(u"x"_qs)));
}

void TestApertiumTranslator::metacharactersSurviveApertium()
{
    // Apertium translates the words and leaves the rest where it was.
    QTemporaryDir dir;
    // An absolute path, so the check at the end holds whatever the working directory is.
    const QString marker = dir.filePath(u"pwned"_qs);
    const QString text
        = u"$(touch "_qs + marker + u") \"quoted\" `touch "_qs + marker + u"` ; | & < > *\nsecond line"_qs;
    ApertiumTranslator apertium;
    const QString translated = awaitTask(apertium.translate(text, QLocale::English, QLocale::Spanish));
    QVERIFY2(translated.contains(u"segunda línea"_qs), qPrintable(translated));
    const QStringList lines = translated.split(u'\n');
    QCOMPARE(lines.size(), 2);
    // The pieces are looked for one by one because the words between them may be translated, which
    // rules out comparing the whole line.
    for (const QString &piece : { u"$("_qs, marker, u"\""_qs, u"`"_qs, u" ; | & < > *"_qs })
        QVERIFY2(lines.first().contains(piece), qPrintable(piece + u" missing from "_qs + translated));
    QVERIFY(!QFile::exists(marker));
}

void TestApertiumTranslator::droppedWordsLeaveNoGap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Spanish does without the subject pronoun; Apertium leaves out the word and keeps both blanks.
    QTest::newRow("inside a sentence") << u"I wonder how much we could do."_qs
                                       << u"Me pregunto cuánto podríamos hacer."_qs;
    QTest::newRow("two in one sentence") << u"I do not know how much he could do today"_qs
                                         << u"No sé cuánto podría hacer hoy"_qs;
    // The blank left by "We" has to go at the start of a line and after a tab, while the newline
    // and the tab themselves stay.
    QTest::newRow("at the start of a line") << u"Hello.\nWe could.\tYes."_qs << u"Hola.\nPodríamos.\tSí."_qs;
}

void TestApertiumTranslator::droppedWordsLeaveNoGap()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ApertiumTranslator apertium;
    QCOMPARE(awaitTask(apertium.translate(text, QLocale::English, QLocale::Spanish)), expected);
}

void TestApertiumTranslator::hungApertiumIsStopped()
{
    // An Apertium that never answers, with a pipeline of its own that never ends either.
    QTemporaryDir dir;
    // The script records its own process id and that of its background sleep, then waits for the
    // sleep. Five minutes is far longer than the test, so neither process can end by itself in
    // time and make the last check pass.
    const QString program = writeFakeApertium(
        dir, "echo $$ > \"$(dirname \"$0\")/pid\"\nsleep 300 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n");
    // The short limit keeps the test quick, and it reappears as 0.5 seconds in the log line below.
    ApertiumTranslator hung(program, std::chrono::milliseconds(500));
    TranslationService service(m_auth, &m_session, hung);

    LogCapture log("com.tavro.app.Transcription");
    // The user gets the same general message as for an unsupported language; the reason goes to
    // the log as a critical line.
    QCOMPARE(awaitTask(service.translate(u"Hello"_qs, TranslationTarget::spanish, QLocale(u"en_US"_qs))),
        Outcome(Failed { u"Couldn't translate into Spanish right now. Your original words were used."_qs }));
    QCOMPARE(log.lines(),
        QStringList { LogCapture::line(
            QtCriticalMsg, TranslationService::onDeviceFailedLog, u": Apertium did not finish within 0.5 seconds.") });

    // Nothing it started is left running.
    const qint64 script = pidIn(dir.filePath(u"pid"_qs));
    const qint64 child = pidIn(dir.filePath(u"child"_qs));
    // Rules out a missing process id first: isAlive would report 0 as gone, as there is no
    // /proc/0, and the check below would prove nothing.
    QVERIFY(script > 0 && child > 0);
    // Polls for up to two seconds, because a stopped process may take a moment to disappear.
    QTRY_VERIFY_WITH_TIMEOUT(!isAlive(script) && !isAlive(child), 2000);
}

QTEST_GUILESS_MAIN(TestApertiumTranslator)
#include "tst_ApertiumTranslator.moc"
