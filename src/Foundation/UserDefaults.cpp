/*
 * Keeps the program's settings in one indented JSON file, held in memory by a QSettings object
 * whose custom format converts values between QVariant and JSON. Loading first checks the file
 * itself: a damaged one is moved aside, and the members still readable are put into a new file.
 * The typed getters answer only when the stored value has a fitting type, so a hand-edited or
 * unexpected value reads as absent. Every change is synced to disk before it is announced, and a
 * failed save leaves the value in memory for a later write to carry.
 */
#include "Foundation/UserDefaults.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace {

// Values that JSON has no type for are stored as a one-key object naming the type.
const QString kDataTag = QStringLiteral("$data");

// Converts recursively through lists and maps. Bytes become the tagged object as Base64: the two
// bytes "hi" are stored as {"$data":"aGk="}.
QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject { { kDataTag, QString::fromLatin1(value.toByteArray().toBase64()) } };
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

// Reverses toJson, except that JSON does not keep every type apart: a string list comes back as a
// QVariantList, and a double such as 2.0 may come back as a whole number. The typed getters allow
// for both.
QVariant fromJson(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // The tag counts only as the sole member and with a string value; an object that has it
        // beside other keys stays a map.
        if (object.size() == 1 && object.contains(kDataTag) && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    return value.toVariant();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // An empty file means no settings, not a format error: write() has the file created before
    // QSettings first fills it.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

// Each settings key becomes one top-level member, slashes included, so "a/b" is not nested and
// readJson gets the same key back.
bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

// The members of a damaged settings text that can still be read: of a file cut short, every
// member before the cut; of a member that does not parse, the members before it. Nothing of a
// text that is not a JSON object.
QJsonObject readableMembers(const QByteArray &bytes)
{
    // Only white space may precede the opening brace; otherwise the text is not taken for an
    // object at all.
    const qsizetype start = bytes.indexOf('{');
    if (start < 0 || !bytes.left(start).trimmed().isEmpty())
        return {};
    // The top-level commas end complete members; the end of the text may end one too.
    QList<qsizetype> ends;
    int depth = 0;
    bool inString = false;
    qsizetype closedAt = -1;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string and the
            // brackets and commas after it are not miscounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) {
            closedAt = i + 1; // the object is whole; whatever follows it is the damage
            break;
        } else if (c == ',' && depth == 1)
            ends.append(i);
    }
    // The last candidate is the longest: the closed object, or the whole text if it never closes.
    ends.append(closedAt >= 0 ? closedAt : bytes.size());
    // Longest first, so the first that parses keeps the most. For {"a":1,"b":2,"c": the ends are
    // 6, 12 and 17; the text up to 17 fails even with a brace added, while the text up to 12 gives
    // {"a":1,"b":2}. Only a candidate that already ends in the object's own brace goes without the
    // added one.
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        QByteArray candidate = bytes.left(ends[i]);
        if (i < ends.size() - 1 || closedAt < 0)
            candidate.append('}');
        const QJsonDocument document = QJsonDocument::fromJson(candidate);
        if (document.isObject())
            return document.object();
    }
    return {};
}

// Registered once, at first use, since each registration takes up another of QSettings' few custom
// formats.
QSettings::Format jsonFormat()
{
    static const QSettings::Format &format
        = *new QSettings::Format(QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson));
    return format;
}

// A whole number as the settings file reads it back.
bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    load();
}

// The damage check must come before QSettings opens the path, or QSettings would read the damaged
// text. Recovered values are written at once, because after the move they exist only in the file
// set aside.
void UserDefaults::load()
{
    const std::optional<QJsonObject> recovered = setAsideIfDamaged();
    m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
    m_settings->setFallbacksEnabled(false);
    if (!recovered)
        return;
    for (auto it = recovered->begin(); it != recovered->end(); ++it)
        m_settings->setValue(it.key(), fromJson(it.value()));
    write();
}

// No value means that load() carries on with the path as it is: the file is missing, unreadable,
// empty, whole or could not be moved. An object, even an empty one, means the file was moved away
// and a new one must be written.
std::optional<QJsonObject> UserDefaults::setAsideIfDamaged()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    if (QJsonDocument::fromJson(bytes, &error).isObject())
        return std::nullopt;

    // Kept for the user to look at, as a damaged store is; what can still be read carries on.
    const qint64 seconds = Clock::system().now().toMSecsSinceEpoch() / 1000;
    const QString aside = PrivateFiles::asideName(m_filePath, seconds);
    if (!PrivateFiles::moveAside(m_filePath, seconds)) {
        qCWarning(Logger::persistence, "Settings file %s is damaged and could not be moved aside; using defaults",
            qUtf8Printable(m_filePath));
        return std::nullopt;
    }
    const QJsonObject readable = readableMembers(bytes);
    // Text can parse and still be no settings: [1] gives no parse error, is reported as not a JSON
    // object, and yields no readable members.
    qCWarning(Logger::persistence, "Settings file was damaged (%s); moved it to %s and kept %lld readable settings",
        qUtf8Printable(error.error == QJsonParseError::NoError ? u"not a JSON object"_qs : error.errorString()),
        qUtf8Printable(aside), static_cast<long long>(readable.size()));
    return readable;
}

UserDefaults::~UserDefaults() = default;

// The generic location adds no organization or application name, so the path does not depend on
// what QCoreApplication was given.
QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tavro/com.tavro.app.json");
}

// Made at first use and never deleted, so it stays usable during exit; no destructor flushes it,
// which is why each change is written immediately.
UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults(standardFilePath());
    return *instance;
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

// A missing key gives an invalid QVariant, whose type matches none that the typed getters accept,
// so they return no value for it.
QVariant UserDefaults::object(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const QVariant value = object(key);
    if (isIntegerType(value))
        return value.toLongLong();
    if (value.typeId() != QMetaType::Double)
        return std::nullopt;
    const double d = value.toDouble();
    // A double counts when it is whole: 3.0 gives 3, 3.5 gives nothing. The bound lies just under
    // 2^53, below which doubles hold every whole number exactly, and keeps the cast in range.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
        return qint64(d);
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant value = object(key);
    if (!isIntegerType(value) && value.typeId() != QMetaType::Double)
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

// A list set during this run is still a QStringList, while one read from the file is a
// QVariantList. A single item that is not a string rejects the whole list; an empty list is a
// valid value.
std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// The signal comes last, so receivers read the new value. It is sent even if the value is the same
// or the save failed, since the value holds in memory either way.
void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    write();
    Q_EMIT valueChanged(key);
}

// QSettings also removes the keys below this one ("key/..."), but the signal names only the key
// given.
void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    write();
    Q_EMIT valueChanged(key);
}

// Sends no valueChanged: whoever keeps copies of values must read them again.
void UserDefaults::reload()
{
    load();
}

void UserDefaults::write()
{
    // The folder has to exist before the file can be created in it.
    const QFileInfo info(m_filePath);
    if (!info.dir().exists())
        PrivateFiles::makeFolder(info.absolutePath());
    // Create the file private to the user before QSettings writes into it: QSettings keeps
    // the permissions of an existing file when it replaces it.
    PrivateFiles::restrictFile(m_filePath, true);
    if (m_settings->status() != QSettings::NoError) {
        // QSettings keeps reporting its first failure and writes nothing more: a fresh one takes
        // over every value this run holds, so the next write carries them all.
        QVariantMap values;
        for (const QString &key : m_settings->allKeys())
            values.insert(key, m_settings->value(key));
        m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
        // Drops what the fresh object read from the file; otherwise a key removed in this run, but
        // still on disk, would come back.
        m_settings->clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_settings->setValue(it.key(), it.value());
    }
    m_settings->sync();
    // Read before m_saved is overwritten: saveRecovered is sent only when a success follows a
    // failure, not at each save.
    const bool failedBefore = !m_saved;
    m_saved = m_settings->status() == QSettings::NoError;
    if (m_saved) {
        if (failedBefore) {
            m_warnedReadOnly = false; // a later failure is news again
            Q_EMIT saveRecovered();
        }
        return;
    }
    const QString cause = PrivateFiles::writeFailureCause(m_filePath);
    if (!m_warnedReadOnly) {
        // Logged once: every later change fails the same way.
        m_warnedReadOnly = true;
        qCWarning(Logger::persistence, "Settings cannot be saved to %s: %s", qUtf8Printable(m_filePath),
            qUtf8Printable(cause.isEmpty() ? u"the file could not be written"_qs : cause));
    }
    // Unlike the log line, sent at every failed write; the cause may be empty when none was found.
    Q_EMIT writeFailed(cause);
}

// Makes one attempt, and only if the last write failed. That write carries every value held, and
// itself signals the recovery or the new failure.
bool UserDefaults::retrySave()
{
    if (!m_saved)
        write();
    return m_saved;
}
