#include "LayerDatabase.h"
#include "LoggedMessages.h"

#include "db/QXDataSet.h"
#include "db/QXUserFeedback.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

struct ThrownByHandler
{
    const char *name;
    std::function<void()> fail;
    const char *logged; // what the log line says about it
};

const ThrownByHandler thrownByHandlers[] = {
    {"std::exception", [] { throw std::runtime_error("Anzeige nicht aktualisiert"); },
     "Anzeige nicht aktualisiert"},
    {"anything else", [] { throw 42; }, "an exception of unknown type"},
};

} // namespace

// A destructor cannot pass an error on: whatever an event handler throws while
// the connection is freed is logged with the component and dropped, and the
// connection still lets go of everything that used it.
TEST(ComponentDestructors, AFreedDatabaseLogsAndDropsWhatAnEventHandlerThrows)
{
    LayerDatabase file;
    for (const ThrownByHandler &thrown : thrownByHandlers) {
        SCOPED_TRACE(thrown.name);
        auto db = std::make_unique<TQXDatabase>();
        db->setObjectName(QStringLiteral("DBLayer"));
        TQXTransaction tr;
        file.setUp(*db, tr);
        db->SetConnected(true);
        TQXDataSet dataSet;
        dataSet.SetDatabase(db.get());
        dataSet.SetTransaction(&tr);
        dataSet.SetSelectSQL(QStringLiteral("SELECT ID FROM OBJEKT"));
        dataSet.Open();
        // the disconnect rolls back the open transaction, whose handler fails
        tr.OnUpdatesPending = [&thrown](bool) { thrown.fail(); };

        const QStringList logged = loggedDuring([&] { db.reset(); });

        ASSERT_EQ(logged.size(), 1) << logged.join(u'|').toStdString();
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("DBLayer: Disconnect failed")))
            << logged[0].toStdString();
        EXPECT_TRUE(logged[0].contains(QLatin1String(thrown.logged))) << logged[0].toStdString();
        EXPECT_FALSE(tr.Active());
        EXPECT_FALSE(dataSet.Active()); // told although the transaction before it failed
    }
}

// The wait cursor's end belongs to the window layer; when it fails, the work
// it watched is done all the same.
TEST(ComponentDestructors, AWaitCursorWhoseEndFailsLogsAndLetsTheWorkFinish)
{
    LayerDatabase file;
    TQXDatabase db;
    TQXTransaction tr;
    file.setUp(db, tr);
    db.SetConnected(true);
    for (const ThrownByHandler &thrown : thrownByHandlers) {
        SCOPED_TRACE(thrown.name);
        const QXUserFeedback previous =
            setUserFeedback({.beginWait = [] {}, .endWait = thrown.fail, .showError = {}});
        TQXDataSet dataSet;
        dataSet.SetDatabase(&db);
        dataSet.SetTransaction(&tr);
        dataSet.SetSelectSQL(QStringLiteral("SELECT ID FROM OBJEKT ORDER BY ID"));

        const QStringList logged = loggedDuring([&] { dataSet.Open(); });
        setUserFeedback(previous);

        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged[0].contains(QLatin1String(thrown.logged))) << logged[0].toStdString();
        EXPECT_TRUE(dataSet.Active());
        EXPECT_EQ(dataSet.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);
    }
}
