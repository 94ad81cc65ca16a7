/*
 * Keeps settings as one JSON file through QSettings, with a reader and writer registered as a
 * custom format. Loading turns JSON into variants, and the typed getters then check the stored
 * type instead of converting, so a value of the wrong kind reads as absent. A change goes into
 * QSettings, then to disk by way of write(), which also keeps the file private to the user, and
 * only then is announced by valueChanged.
 */
#include "Platform/UserDefaults.h"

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

// Works down through lists and maps by calling itself, so tagged bytes may sit at any depth. The
// bytes "hi" become {"$data": "aGk="}, which fromJson() turns back into a QByteArray.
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

QVariant fromJson(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // All three tests must hold: an object with a second key beside the tag, or with a tag
        // that is not a string, stays a map.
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
    // An empty file counts as no settings, not as an error: write() creates one just before the
    // first sync.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Returning false makes QSettings report a format error; the map is untouched at this point.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    // Registered once and reused, since QSettings has a limited number of places for custom
    // formats.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// For a file the user owns, QFile::permissions() reports both the owner and the user flags, so the
// comparison in write() needs both here.
constexpr QFileDevice::Permissions kPrivateFile
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_settings(std::make_unique<QSettings>(filePath, jsonFormat()))
{
    m_settings->setFallbacksEnabled(false);
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tavro/com.tavro.app.json");
}

UserDefaults &UserDefaults::standard()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static UserDefaults *instance = new UserDefaults(standardFilePath());
    return *instance;
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    // A missing key gives an invalid variant, whose type matches none that the typed getters
    // accept.
    return m_settings->value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = object(key);
    // No conversion: the number 1 or the string "true" gives none, though QVariant would turn
    // either into true.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Takes a double only when it is a whole number: 5.0 gives 5, 5.5 gives none. The limit
        // lies just under 2^53, where doubles still hold every integer exactly, and keeps the cast
        // within range.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    // Integers are accepted too, because a JSON number written as 2 may be loaded as an integer.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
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

std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const
{
    const QVariant value = object(key);
    // A list set in this process may still have its own type, while one loaded from JSON is a
    // QVariantList. In the latter, one item that is not a string rejects the whole list; an empty
    // list is valid.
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

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    write();
    // Sent after the write, so a directly connected listener already reads the new value. It is
    // sent even when the value is the same as before.
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    write();
    Q_EMIT valueChanged(key);
}

void UserDefaults::reload()
{
    m_settings = std::make_unique<QSettings>(m_filePath, jsonFormat());
    // This setting belongs to the QSettings object, so the new one needs it again. No valueChanged
    // is sent for what the reload brings in.
    m_settings->setFallbacksEnabled(false);
}

void UserDefaults::write()
{
    const QFileInfo info(m_filePath);
    if (!info.dir().exists()) {
        QDir().mkpath(info.absolutePath());
        // Only a folder made here is narrowed to its owner; one that already existed keeps its
        // mode.
        QFile::setPermissions(
            info.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Create the file private to the user before QSettings writes into it: QSettings keeps
    // the permissions of an existing file when it replaces it.
    if (!info.exists()) {
        QFile file(m_filePath);
        if (file.open(QIODevice::WriteOnly))
            file.setPermissions(kPrivateFile);
    }
    m_settings->sync();
    // Covers a file that existed before with a wider mode: 0644, for one, becomes 0600.
    if (QFile::permissions(m_filePath) != kPrivateFile)
        QFile::setPermissions(m_filePath, kPrivateFile);
}
