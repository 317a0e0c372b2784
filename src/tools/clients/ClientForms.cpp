/*
 * Registers three window routines by name; each lambda passes the registry's flag on unchanged to
 * the function that shows or releases that client window.
 */
#include "tools/clients/ClientForms.h"

#include "shared/FormRegistry.h"
#include "tools/clients/KivoGetLatLon.h"
#include "tools/clients/KivoKaikou.h"
#include "tools/clients/Kyotai.h"

void RegisterClientForms()
{
    RegisterFormRoutine("ShowKivoKaikouForm", [](int flag) { ShowKivoKaikouForm(flag); });
    RegisterFormRoutine("ShowKivoKaikouKyotaiForm", [](int flag) { ShowKivoKaikouKyotaiForm(flag); });
    RegisterFormRoutine("ShowKivoGetLatLonForm", [](int flag) { ShowKivoGetLatLonForm(flag); });
}
