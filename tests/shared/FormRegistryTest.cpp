// The form registry: factories and show routines by name, replacement, and the
// answers for names nobody registered.
#include "shared/FormRegistry.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(FormRegistry, FactoriesAndRoutinesByName)
{
    QWidget owner;
    int built = 0;
    RegisterForm("frmRegistryProbe", [&](QWidget* o) -> QWidget* {
        ++built;
        return new QWidget(o, Qt::Window);
    });
    int lastFlag = -1;
    RegisterFormRoutine("ShowRegistryProbe", [&](int flag) { lastFlag = flag; });

    EXPECT_TRUE(IsFormRegistered("frmRegistryProbe"));
    EXPECT_FALSE(IsFormRegistered("ShowRegistryProbe")); // routines are not factories
    EXPECT_TRUE(IsFormRoutineRegistered("ShowRegistryProbe"));
    EXPECT_TRUE(RegisteredFormNames().contains("frmRegistryProbe"));

    QWidget* w = CreateRegisteredForm("frmRegistryProbe", &owner);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &owner);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(CallFormRoutine("ShowRegistryProbe", 1));
    EXPECT_EQ(lastFlag, 1);

    // A second registration replaces the first (how tests install fakes).
    RegisterForm("frmRegistryProbe", [](QWidget*) -> QWidget* { return nullptr; });
    EXPECT_EQ(CreateRegisteredForm("frmRegistryProbe", &owner), nullptr);
    EXPECT_EQ(built, 1);

    UnregisterForm("frmRegistryProbe");
    UnregisterForm("ShowRegistryProbe");
    EXPECT_FALSE(IsFormRegistered("frmRegistryProbe"));
    EXPECT_FALSE(CallFormRoutine("ShowRegistryProbe", 1));
    EXPECT_EQ(lastFlag, 1);
    EXPECT_EQ(CreateRegisteredForm("frmNeverRegistered", &owner), nullptr);

    // Routines that take a text (a layer name, a file).
    QString got;
    EXPECT_FALSE(CallFormTextRoutine("SetProbeTarget", "x"));
    RegisterFormTextRoutine("SetProbeTarget", [&](const QString& text) { got = text; });
    EXPECT_TRUE(CallFormTextRoutine("SetProbeTarget", "道路"));
    EXPECT_EQ(got, QStringLiteral("道路"));
    UnregisterForm("SetProbeTarget");
    EXPECT_FALSE(CallFormTextRoutine("SetProbeTarget", "x"));
}
