#pragma once

#include "connection/DatenDBTarvelo.h"
#include "db/QXDataSet.h"
#include "textfiles/CSVHandler.h"

// The program's main data module DM: creating it is the whole connection
// start-up (TDMDBBasis::Create<TDM>(owner)). It carries the suite's report
// and script datasets and the CSV handler, disconnects again when the
// start-up failed, and saves the user's options when the owner calls
// Shutdown() at the end of the program.
class TDM : public TDMDBTarvelo
{
    Q_OBJECT
public:
    ~TDM() override;

    TQXDataSet *TAReport;
    TQXDataSet *TAScript;
    TCSVHandler *CSV; // the suite's export handler; no operation of this program drives it

    // A full commit of the main transaction where it is active (the
    // converter window closes).
    void CommitTransaction();

protected:
    explicit TDM(QObject *owner = nullptr);
    friend class TDMDBBasis;
    void AfterConstruction() override;
    // Saves the per-user options when they were changed (errors ignored,
    // then commits), then rolls back and disconnects.
    void ShutdownSteps() override;

private:
    void saveUserOptions();
};

// The application's main data module; empty while none exists.
extern TDM *DM;
