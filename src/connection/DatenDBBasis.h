#pragma once

#include "db/QXDataSet.h"
#include "modulebase/DatenDBConnect.h"

#include <utility>

// The start-up of a connection module: read the configuration, connect, run
// the steps after connecting and hand the transaction to the error-handling
// module. A step that fails sets StartFailed, shows its message and keeps the
// later steps from running; the owner ends the program when it sees StartFailed.
//
// A module is made with Create<T>(...): the constructors build the
// components, then AfterConstruction runs the start-up. An exception from the
// start-up frees the module and passes on.
class TDMDBBasis : public TDMDBConnect
{
    Q_OBJECT
public:
    template<class T, class... Args>
    static T *Create(Args &&...args)
    {
        T *module = new T(std::forward<Args>(args)...);
        try {
            static_cast<TDMDBBasis *>(module)->AfterConstruction();
        } catch (...) {
            delete module;
            throw;
        }
        return module;
    }

    ~TDMDBBasis() override;

    // "SELECT * FROM OPTIONS", with insert, update and refresh statements.
    TQXDataSet *TALoadOptions;
    // Set while a start-up step runs; left set when one fails.
    bool StartFailed = false;

    // Connects unless connected (asking for the login when the parameters hold
    // no password). Every failure shows its message (connectFailureMessage).
    virtual void Connect();
    // What a failed connect says, by the kind of failure: a wrong user name or
    // password "Username oder Paßwort falsch!" with the configuration file, a
    // file another program's embedded engine holds DatabaseInUseMessage, a
    // server that cannot be reached, a database the server cannot open, and a
    // failure of the client library each their own message.
    QString connectFailureMessage(const EQXDatabaseError &e) const;
    // %1 is the database.
    static const QString DatabaseInUseMessage;
    virtual void ReadConfiguration();
    virtual void AfterConnect();

    // The end of the module's work, called by its owner before freeing it:
    // rolls an active transaction back and disconnects. Raises what the
    // database raises. Afterwards the destructor does nothing more.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown; }

protected:
    explicit TDMDBBasis(QObject *owner = nullptr);
    virtual void AfterConstruction();
    virtual void ShutdownSteps();
    // The configuration file's name for messages ("Tarvelo.ini" when the
    // start file cannot tell).
    static QString configurationFileName();

private:
    bool m_shutDown = false;
};
