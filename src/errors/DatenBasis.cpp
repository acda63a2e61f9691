/*
 * Translates errors from posting and deleting into exceptions with German messages. A dataset
 * event enters OnPostError() or OnDeleteError(), which records the database error with the error
 * service and then branches on its SQL code. Constraint and exception errors go on to virtual
 * methods that a module can override; the other cases raise directly. Recording has to come before
 * the constraint number is asked for, because the service answers for the last recorded error.
 */
#include "errors/DatenBasis.h"

#include "db/QXSqlCodes.h"
#include "errors/DatabaseErrorTexts.h"
#include "errors/ErrorHandler.h"
#include "errors/Exceptions.h"

using namespace DatabaseErrorTexts;

namespace {

// The suite's own errors carry a QString, so they are asked first; what() is the fallback and is
// decoded in the local 8-bit encoding.
QString ErrorText(const std::exception &E)
{
    if (const auto *database = dynamic_cast<const EQXDatabaseError *>(&E))
        return database->message();
    if (const auto *suite = dynamic_cast<const ETarVeloError *>(&E))
        return suite->Message();
    return QString::fromLocal8Bit(E.what());
}

QString OwnerName(const QObject *component)
{
    return component->parent() ? component->parent()->objectName() : QString();
}

// The text ends with where it happened: a dataset TAKunde owned by DMKunde gives
// "DMKunde/TAKunde", and one without a parent gives "/TAKunde".
[[noreturn]] void RaisePostError(TQXDataSet *DataSet, const QString &message)
{
    throw ETRDataSetError(PostErrorPrefix + message + LineBreak + OwnerName(DataSet) + u'/'
                          + DataSet->objectName());
}

// The error service records the error and names its constraint; without one
// the error stays unrecorded and names no constraint.
void Record(const EQXDatabaseError &E, TQXDataSet *DataSet)
{
    if (ErrorHandler)
        ErrorHandler->HandleDataSetError(E, DataSet);
}

// Without an error service the result is -1, which leads to the general message of the table.
int32_t ConstraintNumber() { return ErrorHandler ? ErrorHandler->GetConstraintNumber() : -1; }

} // namespace

TDMBasis::TDMBasis(QObject *owner)
    : QObject(owner)
{
}

TQXDataSet::TDataSetErrorEvent TDMBasis::PostErrorEvent()
{
    // The event holds a bare `this`, so the module has to outlive its use by the dataset.
    return [this](TQXDataSet *DataSet, const EQXDatabaseError &E, TDataAction &Action) {
        OnPostError(DataSet, E, Action);
    };
}

TQXDataSet::TDataSetErrorEvent TDMBasis::DeleteErrorEvent()
{
    return [this](TQXDataSet *DataSet, const EQXDatabaseError &E, TDataAction &Action) {
        OnDeleteError(DataSet, E, Action);
    };
}

void TDMBasis::OnPostError(TQXDataSet *DataSet, const std::exception &E, TDataAction &Action)
{
    // Set before anything can raise, so the action is already abort even if an override of one of
    // the methods below were to return.
    Action = daAbort;
    const auto *database = dynamic_cast<const EQXDatabaseError *>(&E);
    if (!database)
        RaisePostError(DataSet, ErrorText(E));

    Record(*database, DataSet);
    switch (database->sqlCode()) {
    case SqlCode::DatabaseException:
        DatabaseExceptionError(DataSet, database->message());
        break;
    case SqlCode::DuplicateKey:
        UniqueKeyError(DataSet, ConstraintNumber(), Action);
        break;
    case SqlCode::Overflow:
        throw ETRDataSetError(CharacterSetError);
    case SqlCode::Validation: {
        // A message defined on the field is preferred; when no field is found or its message is
        // empty, the server's text is used.
        const TQXField *field = FindErrorField(DataSet, database->message());
        if (field && !field->ConstraintErrorMessage().isEmpty())
            throw ETRDataSetError(field->ConstraintErrorMessage());
        throw ETRDataSetError(database->message());
    }
    // Check constraints share the foreign key path and its table of messages.
    case SqlCode::ForeignKey:
    case SqlCode::Check:
        ForeignKeyError(DataSet, ConstraintNumber(), Action);
        break;
    case SqlCode::Deadlock:
    case SqlCode::LockConflict:
        // The edit is cancelled before raising, so the user's changes to this record are dropped
        // and have to be entered again.
        DataSet->Cancel();
        throw ETRDeadlock(RecordLocked);
    default:
        RaisePostError(DataSet, database->message());
    }
}

void TDMBasis::OnDeleteError(TQXDataSet *DataSet, const std::exception &E, TDataAction &Action)
{
    Action = daAbort;
    const auto *database = dynamic_cast<const EQXDatabaseError *>(&E);
    if (!database)
        throw ETRDeleteError(StillReferenced + DataSet->objectName());

    Record(*database, DataSet);
    switch (database->sqlCode()) {
    case SqlCode::DatabaseException:
        DatabaseExceptionError(DataSet, database->message());
        break;
    // While deleting, a foreign key error means that other records still refer to this one, so it
    // takes a different method than in OnPostError().
    case SqlCode::ForeignKey:
        DeleteConstraintError(DataSet, ConstraintNumber(), Action);
        break;
    case SqlCode::Validation:
        throw ETRDeleteError(database->message());
    case SqlCode::Deadlock:
        throw ETRDeleteError(RecordLocked);
    default:
        throw ETRDeleteError(StillReferenced + DataSet->objectName());
    }
}

TQXField *TDMBasis::FindErrorField(TQXDataSet *DataSet, const QString &message) const
{
    static const QString phrase = QStringLiteral("validation error for column ");
    const qsizetype start = message.indexOf(phrase);
    if (start < 0)
        return nullptr;
    const qsizetype from = start + phrase.size();
    const qsizetype comma = message.indexOf(u',', from);
    if (comma < 0)
        return nullptr;
    QString column = message.mid(from, comma - from);
    // Firebird names the column with its table, both quoted: "PARTEI"."WGSNR".
    if (column.startsWith(u'"') && column.endsWith(u'"')) {
        // For "PARTEI"."WGSNR" the separator starts at index 7, so the cut at 9 leaves "WGSNR"
        // with its quotes, which the next line removes. For a single quoted name lastIndexOf()
        // gives -1 and the cut at 1 only drops the opening quote.
        column = column.mid(column.lastIndexOf(u"\".\"") + 2);
        column.remove(u'"');
    }
    return DataSet->FindField(column);
}

void TDMBasis::DeleteConstraintError(TQXDataSet *, int32_t, TDataAction &)
{
    // The number is ignored here; an override can use it to name the table that still refers to
    // the record.
    throw ETRDeleteError(StillReferenced);
}

void TDMBasis::ForeignKeyError(TQXDataSet *, int32_t constraintNumber, TDataAction &)
{
    // The number goes into the exception along with the text.
    throw ETRDataSetError(ForeignKeyMessage(constraintNumber), constraintNumber);
}

void TDMBasis::UniqueKeyError(TQXDataSet *, int32_t constraintNumber, TDataAction &)
{
    throw ETRDataSetError(UniqueKeyMessage(constraintNumber), constraintNumber);
}

void TDMBasis::DatabaseExceptionError(TQXDataSet *, const QString &message)
{
    // No constraint is involved, so the text is chosen by the exception's name within the message.
    throw ETRDataSetError(DatabaseExceptionMessage(message));
}
