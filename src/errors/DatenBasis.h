#pragma once

#include "db/QXDataSet.h"

#include <QObject>

#include <cstdint>
#include <exception>

// Root of the business data modules: turns errors that the server reports
// while a dataset posts or deletes into the suite's exceptions with German
// messages. Every error is first handed to ErrorHandler, which records it and
// names the violated constraint.
class TDMBasis : public QObject
{
    Q_OBJECT
public:
    explicit TDMBasis(QObject *owner = nullptr);

    // Post- and delete-error handlers for a module's editable datasets; they
    // always end by raising ETRDataSetError, ETRDeadlock or ETRDeleteError.
    void OnPostError(TQXDataSet *DataSet, const std::exception &E, TDataAction &Action);
    void OnDeleteError(TQXDataSet *DataSet, const std::exception &E, TDataAction &Action);
    // The two handlers as dataset events: `TAWohnung->OnPostError = PostErrorEvent();`.
    TQXDataSet::TDataSetErrorEvent PostErrorEvent();
    TQXDataSet::TDataSetErrorEvent DeleteErrorEvent();

    // The field of `DataSet` that a "validation error for column ..." message
    // names, or none.
    TQXField *FindErrorField(TQXDataSet *DataSet, const QString &message) const;

    // Raise the exception for a class of errors; modules may give their own
    // messages. None of them returns normally.
    virtual void DeleteConstraintError(TQXDataSet *DataSet, int32_t constraintNumber, TDataAction &Action);
    virtual void ForeignKeyError(TQXDataSet *DataSet, int32_t constraintNumber, TDataAction &Action);
    virtual void UniqueKeyError(TQXDataSet *DataSet, int32_t constraintNumber, TDataAction &Action);
    virtual void DatabaseExceptionError(TQXDataSet *DataSet, const QString &message);
};
