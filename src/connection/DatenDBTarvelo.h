#pragma once

#include "connection/DatenDBBasis.h"
#include "connection/SuiteConfiguration.h"
#include "db/QXQuery.h"

// The suite's database module: reads the suite configuration file, logs in
// with its user (or asks through the login dialog), connects, loads the
// options, and then determines the user's price mask and the VAT rate.
class TDMDBTarvelo : public TDMDBBasis
{
    Q_OBJECT
public:
    ~TDMDBTarvelo() override;

    // "SELECT Ust_Proz FROM KontoName WHERE ID=150"
    TQXQuery *SPGetUstProz;
    // The five menu lists of the configuration file.
    TMenuLists Menus;
    // The login the configuration file holds; the login dialog may replace it.
    QString ConfiguredUserName;
    QString ConfiguredPassword;
    QString ConfiguredRole;

    bool Login() override;
    void ReadConfiguration() override;
    // Checks that the server accepts the suite's statements, then loads the options.
    void AfterConnect() override;
    virtual bool AlwaysAskLogin();
    // Database name and login parameters; asks for the login when the
    // configuration holds no complete one. false: the login was cancelled.
    virtual bool SetConnectionParams();

protected:
    explicit TDMDBTarvelo(QObject *owner = nullptr);
    friend class TDMDBBasis;
    void AfterConstruction() override;

private:
    bool serverAcceptsSuiteStatements();
};

// Set by the start-up of the suite database module.
extern int PriceMask;
extern double VatRate;

// A version text as a comparable number: 2.1.3 gives 2001003, 2 gives 2000000.
// A piece that is not a number raises ETarVeloError.
int VersionNumber(const QString &text);
