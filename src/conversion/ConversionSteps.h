#pragma once

#include "conversion/ConversionOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class TDMObjektAlsPartei;
class TQXQuery;

// Rows each step of the last conversion changed. All zero after a failed
// conversion, whose work was rolled back.
struct TConversionCounts
{
    int Chimneys = 0;
    int Appliances = 0;
    int Emissions = 0;
    int PlannedServices = 0;
    int Defects = 0;
    int Notes = 0;
    int Findings = 0;
    int Documents = 0;
    int Appointments = 0;
    int AttachedFiles = 0;
    int BillingRows = 0;
    int RenamedDesignations = 0;

    static constexpr std::size_t Size = 12;

    bool operator==(const TConversionCounts &) const = default;
    TConversionCounts &operator+=(const TConversionCounts &other);

    // Every count: those of the steps in their order, then
    // RenamedDesignations.
    std::array<int *, Size> all();
    std::array<const int *, Size> all() const;
    // Their names, as reports head their columns.
    static const QStringList &names();
};

// A statement of the conversion module: the module's member, its component
// name and its lines, quoted exactly, trailing blanks and all.
struct TModuleQuery
{
    TQXQuery *TDMObjektAlsPartei::*Member;
    const char *Name;
    QStringList Lines;
};

// The rows of one table that a conversion moves from the source object to the
// target, and everything that is said about them.
struct TConversionStepDef
{
    TConversionStep Step;
    // The UPDATE that moves them; its parameters NUMMER (the target) and
    // ALTENUMMER (the source), and, where it has them, PARTEIID (the new
    // party), KUNDE (the source's customer) and DATENSATZ (the target's ID).
    TModuleQuery Query;
    // The table as the catalog names it, its key and the columns the step
    // changes (renamed designations included).
    QString Table;
    QString KeyColumn;
    QStringList Changes;
    // The count the moved rows add to, and its report column.
    int TConversionCounts::*Count;
    QString CountName;
    // The message when the step fails (steps sharing a count share it).
    QString Failure;

    // Chimneys and appliances: a designation the target has already is
    // prefixed with the running number, then the move is tried once more.
    struct Rename
    {
        // Prefixes the clashing designations (parameter TUER).
        TModuleQuery Query;
        // Lists them before.
        TModuleQuery Clashes;
        // What the list of renamed designations calls the table.
        QString Label;
    };
    std::optional<Rename> Renames;
};

// The moving steps of a conversion, in the order they run: after the party
// is made, before the source is deleted.
const QList<TConversionStepDef> &conversionSteps();
