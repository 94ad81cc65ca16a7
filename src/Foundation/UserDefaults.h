#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The user's settings: one private JSON file under the XDG config home, read and written
// through QSettings with a JSON format, so every value keeps its type (a Bool stays a Bool).
// Typed readers return nothing when the key is missing or holds a value of another type, so
// each caller falls back to its own default. A damaged file is moved aside, keeping what could
// still be read.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The settings of this user: $XDG_CONFIG_HOME/Tavro/com.tavro.app.json.
    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;

    // Writes at once (and on every call, even when the value is unchanged).
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Re-reads the file, for values written by another process.
    void reload();

    // Whether the last write reached the file. Values that could not be written stay here and
    // go to the file with the next write that succeeds.
    bool isSaved() const { return m_saved; }
    // Writes again what the last write could not; whether it is saved now.
    bool retrySave();

Q_SIGNALS:
    void valueChanged(const QString &key);
    // A write failed, for `cause` (words for the user, as PrivateFiles::writeFailureCause gives;
    // empty when unknown).
    void writeFailed(const QString &cause);
    // A write reached the file after earlier ones had failed: nothing is waiting any more.
    void saveRecovered();

private:
    void load();
    // Moves a file that is not a JSON object to "<name>.corrupt-<seconds>" and returns the
    // settings that could still be read from it; nothing when the file is sound or missing.
    std::optional<QJsonObject> setAsideIfDamaged();
    void write();

    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
    bool m_warnedReadOnly = false;
    bool m_saved = true;
};
