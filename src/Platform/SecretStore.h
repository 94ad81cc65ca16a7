#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The desktop's store of small secrets (the Secret Service on Linux: GNOME Keyring, KWallet),
// one item per service and account. Every operation answers once, as a task on the caller's
// thread; it never throws. What a failure means is the caller's business: this layer only
// reports it with the backend's own code, and tells a keyring that did not answer in the
// library's own time apart from one that answered with a failure.
class SecretStore
{
public:
    struct Result
    {
        // `noAnswer`: the keyring did not answer within the time its library gives a request (a
        // daemon held still, starting, or starved of CPU). It is no answer about the item: the
        // keyring may still carry a write or a removal out once it runs again.
        enum class Outcome { done, notFound, failed, noAnswer };
        Outcome outcome = Outcome::done;
        // The backend's own code for a failure; 0 otherwise.
        int code = 0;
        // The backend's description of a failure, for the log.
        QString message;
        // What a read found, as stored.
        QByteArray data;

        static Result failure(int code, QString message) { return { Outcome::failed, code, std::move(message), {} }; }
    };

    virtual ~SecretStore() = default;

    virtual QCoro::Task<Result> read(QString service, QString account) = 0;
    // Stores `text` (as UTF-8) in place of the item's earlier value, in one write: a failed
    // write leaves the earlier value.
    virtual QCoro::Task<Result> write(QString service, QString account, QString text) = 0;
    // Removes the item; an absent item is `notFound`.
    virtual QCoro::Task<Result> remove(QString service, QString account) = 0;

    // The desktop's Secret Service through QtKeychain.
    static SecretStore &system();
};
