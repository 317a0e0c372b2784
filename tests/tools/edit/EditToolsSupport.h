#pragma once
// The input-tool viewer with a current shape kept in the state record (as the
// main window keeps it), a few shape builders, and a logged-in user whose group
// may change the shapes of the named layers only.
#include "data/users/UserDbFixture.h"
#include "tools/input/InputToolsSupport.h"

#include "data/selection/SelectElement.h"
#include "shared/brevantLib.h"

struct EditToolFixture : InputToolFixture {
    void SetUp() override
    {
        InputToolFixture::SetUp();
        ToolHost().currentShape = [this]() -> TGIS_Shape* {
            TGIS_LayerVector* layer = nullptr;
            if (brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty() ||
                FindVectorLayer(layer, *gis, brevant_setting.CURRENT_ELEMENT_LAYERNAME) < 0 || !layer)
                return nullptr;
            return layer->GetShape(brevant_setting.CURRENT_ELEMENT_UID);
        };
    }
    void TearDown() override
    {
        ResetLoginSession();
        InputToolFixture::TearDown();
    }

    void setCurrent(const TGIS_Shape& shape)
    {
        brevant_setting.CURRENT_ELEMENT_LAYERNAME = shape.Layer()->Name();
        brevant_setting.CURRENT_ELEMENT_UID = int(shape.Uid());
    }
    static TGIS_Shape* add(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point3D> pts)
    {
        TGIS_Shape* s = layer.CreateShape(type);
        s->AddPart();
        for (const TGIS_Point3D& p : pts)
            s->AddPoint3D(p);
        layer.RecalcExtent();
        return s;
    }
    static std::vector<TGIS_Point> xy(const TGIS_Shape& s, int part = 0)
    {
        std::vector<TGIS_Point> out;
        for (int i = 0; i < s.GetPartSize(part); ++i)
            out.push_back(s.GetPoint(part, i));
        return out;
    }
    // Live shapes of the layer (deleted ones left out).
    static std::vector<const TGIS_Shape*> live(const TGIS_LayerVector& layer)
    {
        std::vector<const TGIS_Shape*> out;
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i)
            if (!layer.ShapeAt(i)->IsDeleted())
                out.push_back(layer.ShapeAt(i));
        return out;
    }
    // Logs in user "u" of group "g" that may change shapes of `layers` (comma-separated).
    void loginWithShapeRight(const QString& layers)
    {
        users.create(false);
        users.user("u", authtest::pbkdf2Text("p", "salt", 1000), "U", "g");
        users.group("g", layers, layers);
        BeginLoginSession(users.path);
        ASSERT_TRUE(TAuthUserLogin(users.path).login("u", "p").ok);
    }

    authtest::UserDb users;
};
