#pragma once

#include "TestDatabase.h"

#include "db/QXDatabase.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"

// Another workstation on the same database that has changed rows and not
// saved them yet: its transaction holds their locks until release().
class OtherWorkstation
{
public:
    OtherWorkstation(const TestDatabase &database, const QString &update)
    {
        database.open(m_db, m_tr);
        TQXQuery query;
        query.SetDatabase(&m_db);
        query.SetTransaction(&m_tr);
        query.SetOptions(TQXQuery::qoStartTransaction);
        query.SetSQL(update);
        query.ExecQuery();
    }

    void release()
    {
        m_tr.Rollback();
        m_db.Close();
    }

private:
    TQXDatabase m_db;
    TQXTransaction m_tr;
};
