#include "app/CommandGate.h"

#include "data/UserAuth.h"

bool CommandsRefusedBeforeLogin()
{
    return LoginPending();
}
