#include "Platform/Linux/ApertiumTranslator.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <QCoroProcess>
#include <QCoroSignal>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

// Debian's packages of Apertium pairs that translate into one of the languages offered.
struct PairPackage
{
    QLocale::Language from;
    QLocale::Language to;
    const char *package;
};
constexpr PairPackage pairPackages[] = {
    { QLocale::English, QLocale::Spanish, "apertium-eng-spa" },
};

QString pairPackage(QLocale::Language from, QLocale::Language to)
{
    for (const PairPackage &pair : pairPackages) {
        if (pair.from == from && pair.to == to)
            return QString::fromLatin1(pair.package);
    }
    return {};
}

milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::max(milliseconds(1), milliseconds(deadline.remainingTime()));
}

QString seconds(milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

// Runs `program` with `arguments` (no shell), gives it `input` on standard input and returns
// what it wrote on standard output. The program and whatever it starts share a process group of
// their own, so that a run past `timeout` can be killed whole: Apertium is a script that starts
// a pipeline, and killing the script alone would leave the pipeline running.
QCoro::Task<QByteArray> run(QString program, QStringList arguments, QByteArray input, milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadWrite);
    // Until it runs or fails to (a program that cannot be executed is reported a moment later).
    while (process.state() == QProcess::Starting) {
        if (!co_await qCoro(&process, &QProcess::stateChanged, remaining(deadline)))
            break;
    }
    if (process.state() != QProcess::Running)
        throw OnDeviceTranslationError(QStringLiteral("Apertium could not be started: ") + process.errorString());

    process.write(input);
    process.closeWriteChannel();
    if (!co_await qCoro(process).waitForFinished(remaining(deadline))) {
        if (const qint64 group = process.processId(); group > 0)
            ::kill(-pid_t(group), SIGKILL);
        co_await qCoro(process).waitForFinished(milliseconds(2000));
        throw OnDeviceTranslationError(
            QStringLiteral("Apertium did not finish within %1 seconds.").arg(seconds(timeout)));
    }
    if (process.exitStatus() != QProcess::NormalExit)
        throw OnDeviceTranslationError(QStringLiteral("Apertium crashed."));
    if (process.exitCode() != 0)
        throw OnDeviceTranslationError(QStringLiteral("Apertium stopped with exit code %1.").arg(process.exitCode()));
    co_return process.readAllStandardOutput();
}

// The modes `apertium -l` lists, one per line; none when Apertium cannot be run.
QCoro::Task<QStringList> listModes(QString program, milliseconds timeout)
{
    const QStringList arguments { QStringLiteral("-l") };
    QByteArray listing;
    try {
        listing = co_await run(program, arguments, QByteArray(), timeout);
    } catch (const OnDeviceTranslationError &) {
        co_return QStringList();
    }
    QStringList modes;
    for (const QString &line : QString::fromUtf8(listing).split(u'\n')) {
        const QString mode = line.trimmed();
        if (!mode.isEmpty())
            modes.append(mode);
    }
    co_return modes;
}

QCoro::Task<OnDeviceTranslator::Availability> statusWith(
    QString program, milliseconds timeout, QLocale::Language from, QLocale::Language to)
{
    const QStringList modes = co_await listModes(program, timeout);
    if (ApertiumTranslator::modeFor(modes, from, to))
        co_return OnDeviceTranslator::Availability { OnDeviceTranslator::Status::installed, {} };
    const QString package = pairPackage(from, to);
    if (!package.isEmpty())
        co_return OnDeviceTranslator::Availability { OnDeviceTranslator::Status::supported, package };
    co_return OnDeviceTranslator::Availability {};
}

// Apertium keeps the blanks around a word it leaves out (a subject pronoun Spanish does without:
// "how much we could" gives "cuánto  podríamos"), so the translation can hold two spaces in a
// row or a space at the start or end of a line. Those go; line breaks and tabs stay.
QString closeDroppedWordGaps(const QString &translation)
{
    QStringList lines = translation.split(u'\n');
    for (QString &line : lines) {
        QString tidy;
        tidy.reserve(line.size());
        for (const QChar c : std::as_const(line)) {
            if (c == u' ' && (tidy.isEmpty() || tidy.back() == u' '))
                continue;
            tidy.append(c);
        }
        if (tidy.endsWith(u' '))
            tidy.chop(1);
        line = tidy;
    }
    return lines.join(u'\n');
}

QCoro::Task<QString> translateWith(
    QString program, milliseconds timeout, QString text, QLocale::Language from, QLocale::Language to)
{
    const std::optional<QString> mode = ApertiumTranslator::modeFor(co_await listModes(program, timeout), from, to);
    if (!mode) {
        throw OnDeviceTranslationError(QStringLiteral("Apertium has no mode from %1 to %2.")
                                           .arg(QLocale::languageToCode(from), QLocale::languageToCode(to)));
    }
    // -u: unknown words (names, mostly) come back as they are, without a marking asterisk.
    const QStringList arguments { QStringLiteral("-u"), *mode };
    const QByteArray output = co_await run(program, arguments, text.toUtf8(), timeout);
    const QString translation = closeDroppedWordGaps(QString::fromUtf8(output)).trimmed();
    if (translation.isEmpty())
        throw OnDeviceTranslationError(QStringLiteral("Apertium gave no translation."));
    co_return translation;
}

QLocale::Language languageOf(QStringView code)
{
    // A regional variant follows the language: "eng_US".
    const qsizetype variant = code.indexOf(u'_');
    return QLocale::codeToLanguage(variant < 0 ? code : code.left(variant));
}

} // namespace

ApertiumTranslator::ApertiumTranslator(QString program, milliseconds timeout)
    : m_program(std::move(program))
    , m_timeout(timeout)
{ }

QCoro::Task<OnDeviceTranslator::Availability> ApertiumTranslator::status(QLocale::Language from, QLocale::Language to)
{
    return statusWith(m_program, m_timeout, from, to);
}

QCoro::Task<QString> ApertiumTranslator::translate(QString text, QLocale::Language from, QLocale::Language to)
{
    return translateWith(m_program, m_timeout, std::move(text), from, to);
}

std::optional<QString> ApertiumTranslator::modeFor(
    const QStringList &modes, QLocale::Language from, QLocale::Language to)
{
    const auto known
        = [](QLocale::Language language) { return language != QLocale::AnyLanguage && language != QLocale::C; };
    if (!known(from) || !known(to))
        return std::nullopt;
    std::optional<QString> variant;
    for (const QString &mode : modes) {
        const QStringList sides = mode.split(u'-');
        if (sides.size() != 2 || languageOf(sides[0]) != from || languageOf(sides[1]) != to)
            continue;
        if (!sides[0].contains(u'_') && !sides[1].contains(u'_'))
            return mode;
        if (!variant)
            variant = mode;
    }
    return variant;
}

QString ApertiumTranslator::packageFor(QLocale::Language from, QLocale::Language to) const
{
    return pairPackage(from, to);
}
