/*
 * Runs DesktopNotice against a fake notification service on a private D-Bus. The fixture keeps two
 * connections to that bus: the service registers and sends its signals on one, and the notices
 * under test use the other, so calls and clicks cross the bus between them. No service is there
 * until a test calls StartService, which the last test leaves out on purpose. Answers arrive
 * through the event loop, so tests wait with qWaitFor before they compare.
 */
#include "platform/DesktopNotice.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "tests/support/FakeNotifications.h"

namespace {

class DesktopNoticeTest : public testing::Test {
  protected:
    void SetUp() override {
        // The members, bus and connections included, are built before SetUp runs, so a missing
        // daemon is reported only here. Skipping in SetUp keeps the test body from running.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_TRUE(bus.Running());
    }
    // The notification service, up on the bus.
    void StartService() {
        ASSERT_TRUE(service.Register(serviceBus));
        // The name is taken on serviceBus but looked up through programBus, so a test goes on only
        // once the bus reports the service to the side that the notice uses.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return programBus.interface()->isServiceRegistered(FakeNotifications::Name).value();
        }));
    }
    // Plays the desktop's part: the signal leaves from the service's connection with the notice's
    // id and the action's key. send does not wait for delivery, so callers must wait for the
    // effect.
    void Click(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            FakeNotifications::Path, FakeNotifications::Name, QStringLiteral("ActionInvoked"));
        signal << id << action;
        serviceBus.send(signal);
    }

    // Must stay ahead of the two connections, whose initialisers call it; members are also
    // destroyed in reverse order, so it outlives them.
    PrivateBus bus;
    QDBusConnection serviceBus = bus.Connect(QStringLiteral("service"));
    QDBusConnection programBus = bus.Connect(QStringLiteral("program"));
    FakeNotifications service;
};

TEST_F(DesktopNoticeTest, ShowsUnderTheProgramsNameAndIconAndEachTakesThePlaceOfTheLast) {
    StartService();
    DesktopNotice notice(programBus);
    notice.Show(QStringLiteral("Kelvam"), QStringLiteral("有新留言"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Shown.size() == 1; }));
    const FakeNotifications::Notice& first = service.Shown[0];
    EXPECT_EQ(first.App, QStringLiteral("Kelvam"));
    EXPECT_EQ(first.Icon, QStringLiteral("kelvam"));
    EXPECT_EQ(first.Summary, QStringLiteral("Kelvam"));
    EXPECT_EQ(first.Body, QStringLiteral("有新留言"));
    EXPECT_EQ(first.Replaces, 0U);
    EXPECT_TRUE(first.Actions.contains(QStringLiteral("default")));
    EXPECT_EQ(first.Hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("kelvam"));

    // Once the service has answered, the next replaces it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.Id() == service.Shown[0].Id; }));
    notice.Show(QStringLiteral("Kelvam"), QStringLiteral("提醒"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Shown.size() == 2; }));
    EXPECT_EQ(service.Shown[1].Replaces, service.Shown[0].Id);
}

TEST_F(DesktopNoticeTest, OneClickOnItsOwnNoticeRunsTheHandlerAndNoOtherDoes) {
    StartService();
    DesktopNotice notice(programBus);
    int clicks = 0;
    notice.OnClicked = [&clicks] { ++clicks; };
    notice.Show(QStringLiteral("Kelvam"), QStringLiteral("有新留言"));
    // The id stays 0 until the service answers, and the clicks below need the real one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.Id() != 0; }));
    const uint id = notice.Id();

    Click(id + 1, QStringLiteral("default"));
    Click(id, QStringLiteral("other"));
    Click(id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }));
    // The clicks on other notices and actions came first, in order on one connection.
    EXPECT_EQ(clicks, 1);
}

TEST_F(DesktopNoticeTest, WithoutAServiceOrABusNothingIsShownAndNothingFails) {
    DesktopNotice onBus(programBus);
    onBus.Show(QStringLiteral("Kelvam"), QStringLiteral("有新留言"));
    // No connection was opened under this name, so Qt gives a disconnected one.
    DesktopNotice noBus(QDBusConnection(QStringLiteral("none")));
    noBus.Show(QStringLiteral("Kelvam"), QStringLiteral("有新留言"));
    // Nothing to wait for: the answer that never comes would leave the id at 0.
    QTest::qWait(200);
    EXPECT_TRUE(service.Shown.empty());
    EXPECT_EQ(onBus.Id(), 0U);
}

}  // namespace
