/*
 * Turns a refused layer right into a warning box, adding the reason from LayerRightGranted when
 * there is one.
 */
#include "data/users/LayerRightCheck.h"

#include "data/users/UserAuth.h"
#include "platform/dialogs/MessageService.h"

bool RequireLayerRight(const QString& layerName, const QString& rightColumn, const QString& refusalMessage)
{
    QString error;
    if (LayerRightGranted(layerName, rightColumn, &error))
        return true;
    platform::showWarning(error.isEmpty() ? refusalMessage : refusalMessage + u'\r' + error);
    return false;
}
