/*
 * Passes the question on to the login state at each call.
 */
#include "app/CommandGate.h"

#include "data/users/UserAuth.h"

bool CommandsRefusedBeforeLogin()
{
    return LoginPending();
}
