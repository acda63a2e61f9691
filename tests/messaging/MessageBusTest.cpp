/*
 * Checks how a TQXMessageHandler passes a message to the TQXMessageSource objects registered with
 * it, and how both sides let go of each other when one is destroyed. Recorder makes sources whose
 * callbacks write to a common log, so the order of its entries is the order of delivery. The
 * module tests send through Broadcast and follow the payload out to a source and back to the
 * caller, then feed option values to TMMTarvelo and read its year and tariff flag. The storage
 * test redirects XDG_CONFIG_HOME to a temporary folder and has to restore it afterwards.
 */
#include "controls/QXFormStorage.h"
#include "messaging/MessageModulTarvelo.h"
#include "messaging/QXMessageHandler.h"
#include "platform/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A source that records which messages reached it under its name.
struct Recorder
{
    // Entries have the form name:number, so message 10 arriving at "first" is logged as
    // "first:10".
    QStringList received;

    // The source belongs to owner, which deletes it. Its callback keeps a pointer to this
    // Recorder, so no message may be delivered once the Recorder is gone.
    TQXMessageSource *Source(QObject *owner, TQXMessageHandler *handler, const QString &name,
                             bool handles = false)
    {
        auto *source = new TQXMessageSource(owner);
        source->setObjectName(name);
        source->SetMessageHandler(handler);
        source->OnMessage = [this, name, handles](TQXMessage &Mess) {
            received.append(name + u':' + QString::number(Mess.Msg));
            // The flag is only ever set, never cleared, so a source that does not handle a message
            // leaves the handler's own value alone.
            if (handles)
                Mess.Handled = true;
        };
        return source;
    }
};

// Without a receiver the message is meant for the sources of every owner.
TQXMessage Message(int32_t number, QObject *receiver = nullptr)
{
    TQXMessage message;
    message.Msg = number;
    message.Receiver = receiver;
    message.Handled = true; // the handler clears it before delivery
    return message;
}

TEST(MessageHandler, DeliversInRegistrationOrderUntilHandled)
{
    // The owner has to be declared before the handler. Locals are destroyed in reverse order, so
    // the handler leaves its parent first; the other way round the owner would try to delete an
    // object on the stack.
    QObject owner;
    TQXMessageHandler handler(&owner);
    Recorder log;
    log.Source(&owner, &handler, "first");
    log.Source(&owner, &handler, "second", true);
    log.Source(&owner, &handler, "third");
    new TQXMessageSource(&owner); // no handler at all
    auto *silent = new TQXMessageSource(&owner);
    silent->SetMessageHandler(&handler); // no OnMessage: skipped

    TQXMessage message = Message(10);
    handler.Deliver(message);
    // "third" is missing because "second" set Handled, which ends the delivery.
    EXPECT_EQ(log.received, QStringList({"first:10", "second:10"}));
    EXPECT_TRUE(message.Handled);
    // The three recorded sources and the silent one make four; the source without a handler is in
    // no list.
    EXPECT_EQ(handler.Sources().size(), 4);
}

TEST(MessageHandler, ReceiverLimitsDeliveryToItsOwnSources)
{
    // Two owners stand for two modules. A message with a receiver goes to the sources whose parent
    // is that object.
    QObject moduleA, moduleB;
    TQXMessageHandler handler;
    Recorder log;
    log.Source(&moduleA, &handler, "a1");
    log.Source(&moduleB, &handler, "b1");
    log.Source(&moduleA, &handler, "a2");

    TQXMessage message = Message(20, &moduleA);
    handler.Deliver(message);
    // "b1" was registered between the two others, so it is passed over without ending the
    // delivery.
    EXPECT_EQ(log.received, QStringList({"a1:20", "a2:20"}));
    // Message() starts with Handled set, and no source here touches it, so false proves that the
    // handler cleared it.
    EXPECT_FALSE(message.Handled);
}

TEST(MessageHandler, SourcesRegisteredOrFreedDuringDeliveryAreSkipped)
{
    QObject owner;
    TQXMessageHandler handler;
    Recorder log;
    auto *first = new TQXMessageSource(&owner);
    first->SetMessageHandler(&handler);
    // Declared ahead of the callback, which captures it by reference and sees the pointer assigned
    // further down.
    TQXMessageSource *victim = nullptr;
    // Runs in the middle of a delivery and changes the handler's list both ways: one source is
    // added, and one still waiting for its turn is deleted.
    first->OnMessage = [&](TQXMessage &) {
        log.Source(&owner, &handler, "late");
        delete victim;
    };
    victim = log.Source(&owner, &handler, "victim");
    log.Source(&owner, &handler, "last");

    TQXMessage message = Message(8);
    handler.Deliver(message);
    EXPECT_EQ(log.received, QStringList({"last:8"}));
    log.received.clear();
    // The callback must go before the second delivery; it would otherwise delete victim again
    // through a dangling pointer and register another "late".
    first->OnMessage = nullptr;
    handler.Deliver(message);
    // "late" takes part now, behind "last", because it was registered after it.
    EXPECT_EQ(log.received, QStringList({"last:8", "late:8"}));
}

TEST(MessageSource, HandlerChangesAndFreeingInEitherOrder)
{
    auto handlerA = std::make_unique<TQXMessageHandler>();
    TQXMessageHandler handlerB;
    auto source = std::make_unique<TQXMessageSource>();

    source->SetMessageHandler(handlerA.get());
    // Setting the same handler again must not register the source twice, or it would receive each
    // message twice.
    source->SetMessageHandler(handlerA.get());
    EXPECT_EQ(handlerA->Sources().size(), 1);
    // Changing the handler takes the source off the old list before it shows up on the new one.
    source->SetMessageHandler(&handlerB);
    EXPECT_TRUE(handlerA->Sources().isEmpty());
    EXPECT_EQ(handlerB.Sources(), QList<TQXMessageSource *>{source.get()});

    // Source freed first: it leaves its handler's list.
    source.reset();
    EXPECT_TRUE(handlerB.Sources().isEmpty());

    // Handler freed first: its sources are left without a handler.
    auto other = std::make_unique<TQXMessageSource>();
    other->SetMessageHandler(handlerA.get());
    handlerA.reset();
    // The pointer has to be null rather than dangling, since the source outlives its handler here.
    EXPECT_EQ(other->MessageHandler(), nullptr);
}

TEST(MessageSource, ModuleFreesItsComponentsInEitherOrder)
{
    // The handler created after its source, both owned by one module.
    auto module = std::make_unique<QObject>();
    auto *source = new TQXMessageSource(module.get());
    auto *handler = new TQXMessageHandler(module.get());
    source->SetMessageHandler(handler);
    // Both destructors run inside this call, and neither may reach for the other object once it is
    // freed. Getting to SUCCEED() without a crash is the whole check.
    module.reset();
    SUCCEED();
}

TEST(MessageModule, BroadcastReachesSourcesAndReturnsThePayload)
{
    // MM is a global that points to the module only during its lifetime. The inner block ends that
    // lifetime, so the last check can see it return to null.
    EXPECT_EQ(MM, nullptr);
    {
        TMM module;
        EXPECT_EQ(MM, &module);
        EXPECT_EQ(module.objectName(), "MM");
        EXPECT_EQ(module.QXSource->MessageHandler(), module.QX);

        QObject form;
        TQXMessageSource answer(&form);
        answer.SetMessageHandler(module.QX);
        TQXMessage seen;
        answer.OnMessage = [&](TQXMessage &Mess) {
            // The message is copied before the answer is written into it, so seen holds what was
            // sent: result code 0 and the payload "KEY".
            seen = Mess;
            Mess.ResultCode = 1;
            Mess.Payload = QStringLiteral("Textblock");
        };

        QVariant reply;
        // After the delivery, reply holds whatever the message's payload has become, here the text
        // set by the source.
        module.Broadcast(20, QStringLiteral("KEY"), reply, &form);
        EXPECT_EQ(reply, QVariant(QStringLiteral("Textblock")));
        EXPECT_EQ(seen.Msg, 20);
        EXPECT_EQ(seen.ResultCode, 0);
        EXPECT_EQ(seen.Sender, &form);
        EXPECT_EQ(seen.Receiver, nullptr);
        EXPECT_EQ(seen.Param, 0);
        EXPECT_EQ(seen.Payload, QVariant(QStringLiteral("KEY")));

        answer.OnMessage = nullptr;
        // With no source changing the payload, the caller gets back the value it sent.
        module.Broadcast(21, 5, reply);
        EXPECT_EQ(reply, QVariant(5));
    }
    EXPECT_EQ(MM, nullptr);
}

TEST(MessageModule, AppStorageReadsTheSuitesLayoutsAndYesNoTexts)
{
    QTemporaryDir config;
    // The old value is kept for the end of the test. qgetenv() returns a null array for an unset
    // variable, which is how the restore tells it from an empty one.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Opened only after the variable points to the temporary folder, so the texts do not land in
    // the real user's settings.
    RegistryHive user = RegistryHive::user();
    const QString key = QStringLiteral("Tarvelo\\FormStorage\\FOKonverter");
    const std::pair<const char *, bool> texts[] = {{"J", true},    {"N", false},    {"YES", true},
                                                   {"NO", false},  {"T", true},     {"F", false},
                                                   {"TRUE", true}, {"FALSE", false}};
    for (const auto &[text, value] : texts)
        user.writeString(key, text, text);
    {
        TMM module;
        EXPECT_EQ(module.AppStorage->objectName(), "AppStorage");
        // The opposite of the expected value is the default. A text that is not understood would
        // return that default and fail the check: "J" is read with false and has to give true.
        for (const auto &[text, value] : texts)
            EXPECT_EQ(module.AppStorage->ReadBoolean("FOKonverter\\", text, !value), value) << text;
        module.AppStorage->WriteInteger("FOAlsParteiAnlegen\\", "ShowCmd", 1);
    }
    // Read through a new hive once the module is gone, so the value must have left the storage
    // object. The default 0 differs from the written 1.
    EXPECT_EQ(RegistryHive::user().readInteger("Tarvelo\\FormStorage\\FOAlsParteiAnlegen", "ShowCmd", 0), 1);
    // Later tests share the process environment, so an unset variable is unset again instead of
    // being left empty.
    if (previous.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}

TEST(MessageModuleTarvelo, FollowsYearAndGrossTariffs)
{
    TMMTarvelo module;
    EXPECT_EQ(module.objectName(), "MMTarvelo");
    QVariant reply;
    // The payload is an option number with its value, followed by the state expected afterwards.
    // The state carries over from case to case, so their order matters: option 5 must leave both
    // 2023 and the true set just before it. Only an exact "J" turns the flag on; "j" and "JA" turn
    // it off.
    struct Case
    {
        QVariantList payload;
        int32_t year;
        bool gross;
    };
    const Case cases[] = {
        {{1, 2024}, 2024, false},
        {{1, QStringLiteral("2023")}, 2023, false}, // a per-user value arrives as text
        {{77, QStringLiteral("J")}, 2023, true},
        {{5, QStringLiteral("N")}, 2023, true}, // other options are ignored
        {{77, QStringLiteral("j")}, 2023, false},
        {{77, QStringLiteral("J")}, 2023, true},
        {{77, QStringLiteral("JA")}, 2023, false},
    };
    for (const Case &c : cases) {
        // Message 10 is the one the module follows; the delivery after the loop sends 20 to show
        // the difference.
        module.Broadcast(10, c.payload, reply);
        EXPECT_EQ(module.CurrentYear(), c.year) << c.payload.at(1).toString().toStdString();
        EXPECT_EQ(module.GrossTariffs(), c.gross) << c.payload.at(1).toString().toStdString();
    }

    // Another message number with the same payload changes nothing.
    TQXMessage message;
    message.Msg = 20;
    message.Payload = QVariantList{1, 1999};
    // Delivered directly instead of through Broadcast, so that the message's own flags can be
    // examined afterwards.
    module.QX->Deliver(message);
    EXPECT_EQ(module.CurrentYear(), 2023);
    EXPECT_FALSE(message.Handled);
    EXPECT_EQ(message.ResultCode, 0);
}

} // namespace
