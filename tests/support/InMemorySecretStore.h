#pragma once

#include "Foundation/Clock.h"
#include "Platform/SecretStore.h"

#include <QMap>
#include <QObject>
#include <QPair>

#include <functional>
#include <memory>
#include <optional>

// The keyring in memory, answering at once. A test can make operations fail with a code of its
// choosing (a locked or absent keyring), make the keyring silent (nothing ever answers) or hold it
// (nothing answers until it is released, as a keyring held still), let the library give up on the
// operations held (their writes and removals still carried out at the release, as a daemon that
// runs again does), store raw bytes the way another program might, and count writes and removals.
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

    // From now on every operation (or every one of kind `only`) waits, each then answering in
    // the order asked, at release(); the others answer at once, as a keyring that writes slowly.
    void hold(std::optional<Operation> only = std::nullopt);
    void release();
    // The library's own time-out: every operation held now answers `noAnswer` (as QtKeychain's
    // error 7 with GLib's "Timeout was reached"), though its write or removal is still carried
    // out at release(), before those held after it. The keyring stays held.
    void timeOut();
    // How many operations answered `noAnswer`.
    int timeOuts = 0;
    // How many operations wait for release() now.
    int held() const { return m_held; }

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
    // Returns once `operation` is not held (at once when it is not): true, or false when the
    // library gave up on it first (timeOut()).
    QCoro::Task<bool> whileHeld(Operation operation);
    Result noAnswer();

    QMap<QPair<QString, QString>, QByteArray> m_items;
    QObject m_silence;
    std::unique_ptr<SleepWaiter> m_hold;
    std::optional<Operation> m_holdOnly;
    int m_held = 0;
    // What operations given up on do once the keyring runs again, in the order asked.
    QList<std::function<void()>> m_carriedOutAtRelease;
};
