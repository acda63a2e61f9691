/*
 * Checks how TDMDBConnect modules share the process-wide ConnectionModule, pair their database
 * with a transaction, and run PrepareConnection() while OpenConnection() connects.
 */
#include "modulebase/DatenDBConnect.h"

#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ConnectionModule, TheFirstModuleConstructedIsTheConnectionModule)
{
    // No earlier test may leave a module behind.
    ASSERT_EQ(ConnectionModule, nullptr);
    auto first = std::make_unique<TDMDBConnect>();
    auto second = std::make_unique<TDMDBConnect>();
    EXPECT_EQ(ConnectionModule, first.get());
    EXPECT_EQ(first->DB->DefaultTransaction(), first->Transaction);
    EXPECT_EQ(first->Transaction->DefaultDatabase(), first->DB);
    EXPECT_EQ(first->DB->SQLDialect(), 1);
    // Destroying a module that is not the registered one must leave the pointer alone.
    second.reset();
    EXPECT_EQ(ConnectionModule, first.get());
    first.reset();
    EXPECT_EQ(ConnectionModule, nullptr);
}

struct CountingModule : TDMDBConnect
{
    int prepared = 0;
    void PrepareConnection() override { ++prepared; }
};

TEST(ConnectionModule, OpenConnectionConnectsOnceAndDropsFailures)
{
    TestDatabase database;
    CountingModule module;
    EXPECT_TRUE(database.open(module));
    // On an open connection this returns true without preparing again.
    EXPECT_TRUE(module.OpenConnection());
    EXPECT_EQ(module.prepared, 1);

    CountingModule missing;
    missing.DB->SetDBName(database.folder() + QStringLiteral("/missing.fdb"));
    missing.DB->DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
    EXPECT_FALSE(missing.OpenConnection());
    // Preparation has run even though the connect failed.
    EXPECT_EQ(missing.prepared, 1);
    EXPECT_FALSE(missing.DB->Connected());
}

} // namespace
