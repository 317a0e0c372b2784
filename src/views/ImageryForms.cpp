/*
 * Registers four window factories by name, each storing the window it builds in that window's form
 * variable.
 */
#include "views/ImageryForms.h"

#include "shared/FormRegistry.h"
#include "views/CreateWorldFileImageFrm.h"
#include "views/ExportPixelStoreFrm.h"
#include "views/TransFormFrm.h"
#include "views/View2RasterFrm.h"

namespace {

// The variable is captured by reference and must outlive the factory. Calling the factory again
// builds another window and points the variable at the newer one.
template <class Form>
FormFactory factoryInto(QPointer<Form>& variable)
{
    return [&variable](QWidget* owner) -> QWidget* {
        // The windows make themselves top-level (Qt::Window) under the owner.
        variable = new Form(owner);
        return variable.data();
    };
}

} // namespace

void RegisterImageryForms()
{
    RegisterForm(QStringLiteral("frmTransForm"), factoryInto(frmTransForm));
    RegisterForm(QStringLiteral("frmCreateWorldFileImage"), factoryInto(frmCreateWorldFileImage));
    RegisterForm(QStringLiteral("frmView2Raster"), factoryInto(frmView2Raster));
    RegisterForm(QStringLiteral("frmExportPixelStore"), factoryInto(frmExportPixelStore));
}
