/*
 * Lets a form or routine be reached by its name alone. The register functions fill three tables
 * held in one shared object, and the create and call functions look a name up, copy the callable
 * and run it. A name with no usable entry gives null or false instead of a call.
 */
#include "shared/FormRegistry.h"

#include <QHash>

#include <algorithm>

namespace {

// The tables are separate, so one name may stand in several at once.
struct Registry {
    QHash<QString, FormFactory> factories;
    QHash<QString, FormShowRoutine> routines;
    QHash<QString, FormTextRoutine> textRoutines;
};

Registry& registry()
{
    // Built at first use, so registering from another file's static initialiser does not depend on
    // the order of initialisation.
    static Registry r;
    return r;
}

} // namespace

void RegisterForm(const QString& formName, FormFactory factory)
{
    // A later registration under the same name replaces the earlier one.
    registry().factories.insert(formName, std::move(factory));
}

void RegisterFormRoutine(const QString& routineName, FormShowRoutine routine)
{
    registry().routines.insert(routineName, std::move(routine));
}

void RegisterFormTextRoutine(const QString& routineName, FormTextRoutine routine)
{
    registry().textRoutines.insert(routineName, std::move(routine));
}

void UnregisterForm(const QString& name)
{
    registry().textRoutines.remove(name);
    registry().factories.remove(name);
    registry().routines.remove(name);
}

bool IsFormRegistered(const QString& formName)
{
    const auto it = registry().factories.constFind(formName);
    // An entry that holds an empty callable counts as not registered.
    return it != registry().factories.constEnd() && *it;
}

bool IsFormRoutineRegistered(const QString& routineName)
{
    const auto it = registry().routines.constFind(routineName);
    return it != registry().routines.constEnd() && *it;
}

QWidget* CreateRegisteredForm(const QString& formName, QWidget* owner)
{
    if (!IsFormRegistered(formName))
        return nullptr;
    // Copy: the factory may register or replace entries while it runs.
    const FormFactory factory = registry().factories.value(formName);
    return factory(owner);
}

bool CallFormRoutine(const QString& routineName, int flag)
{
    if (!IsFormRoutineRegistered(routineName))
        return false;
    // Copied for the same reason as the factory: the routine may change the tables while it runs.
    const FormShowRoutine routine = registry().routines.value(routineName);
    routine(flag);
    return true;
}

bool CallFormTextRoutine(const QString& routineName, const QString& text)
{
    // An unknown name yields an empty routine, so one test covers both cases.
    const FormTextRoutine routine = registry().textRoutines.value(routineName);
    if (!routine)
        return false;
    routine(text);
    return true;
}

QStringList RegisteredFormNames()
{
    QStringList names = registry().factories.keys();
    names += registry().routines.keys();
    names += registry().textRoutines.keys();
    // A name found in several tables is listed once.
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    return names;
}
