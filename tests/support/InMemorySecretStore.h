#pragma once

#include "Platform/SecretStore.h"

#include <QMap>
#include <QObject>
#include <QPair>

#include <functional>
#include <optional>

// The keyring in memory, answering at once. A test can make operations fail with a code of its
// choosing (a locked or absent keyring), make the keyring silent (nothing ever answers), store
// raw bytes the way another program might, and count writes and removals.
class InMemorySecretStore final : public SecretStore
{
public:
    enum class Operation { read, write, remove };
    // The failure code of an operation on `account`, or 0 to let it succeed.
    std::function<int(Operation, const QString &account)> failure;
    // Nothing answers while set.
    bool silent = false;
    int writes = 0;
    int removals = 0;

    QCoro::Task<Result> read(QString service, QString account) override;
    QCoro::Task<Result> write(QString service, QString account, QString text) override;
    QCoro::Task<Result> remove(QString service, QString account) override;

    // Every operation on every account fails with `code` (0: none fails).
    void failAll(int code);
    void put(const QString &account, const QByteArray &data, const QString &service = QStringLiteral("com.tavro.app"));
    std::optional<QByteArray> item(
        const QString &account, const QString &service = QStringLiteral("com.tavro.app")) const;
    // The items' values as text, for looking for a secret.
    QList<QByteArray> values() const { return m_items.values(); }
    int count() const { return int(m_items.size()); }

private:
    std::optional<Result> fault(Operation operation, const QString &account) const;
    QCoro::Task<Result> never();

    QMap<QPair<QString, QString>, QByteArray> m_items;
    QObject m_silence;
};
