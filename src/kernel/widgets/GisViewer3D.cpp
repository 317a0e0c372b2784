/*
 * Lays an OpenGL widget over the 2D map viewer and draws the viewer's active layers, or a scene
 * handed in, as 3D. Setters mostly record state, raise dirty flags and ask for a repaint; the work
 * happens in the next frame, where ensureScene builds the scene on the CPU, upload moves it into
 * GL buffers and the map texture, render draws it and drawLabels paints text on top. Mouse drags
 * change the camera or the sun and switch to a reduced frame until the button is released. GL work
 * needs the widget's context current, and nothing is drawn from the scene until initializeGL has
 * succeeded.
 */
#include "kernel/widgets/GisViewer3D.h"

#include "kernel/Gis3DScene.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The attribute locations 0 to 3 must agree with Gl::attributes. The size written to gl_PointSize
// takes effect because render enables GL_PROGRAM_POINT_SIZE.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 nrm;
layout(location = 2) in vec4 col;
layout(location = 3) in vec2 uv;
uniform mat4 mvp;
uniform float pointSize;
out vec3 vN;
out vec4 vC;
out vec2 vUV;
void main() {
    gl_Position = mvp * vec4(pos, 1.0);
    gl_PointSize = pointSize;
    vN = nrm;
    vC = col;
    vUV = uv;
}
)";

// The absolute value lights both sides of a face alike, so the sign of a normal does not matter.
// With ambient 0.35 and d 0.5 the colour is scaled by 0.35 + 0.65 * 0.5 = 0.675; alpha is left as
// it was.
const char* kFragmentShader = R"(#version 330 core
in vec3 vN;
in vec4 vC;
in vec2 vUV;
uniform int colorMode;   // 0 vertex colour, 1 texture, 2 one colour
uniform bool lit;
uniform vec3 lightDir;
uniform float ambient;
uniform vec4 flatColor;
uniform sampler2D tex;
out vec4 frag;
void main() {
    vec4 c = colorMode == 1 ? texture(tex, vUV) : (colorMode == 2 ? flatColor : vC);
    if (lit) {
        float d = abs(dot(normalize(vN), lightDir));
        c.rgb *= ambient + (1.0 - ambient) * d;
    }
    frag = c;
}
)";

// Red goes into the lowest byte, so on a little-endian machine the bytes lie in memory as r, g, b,
// a, the order the colour attribute reads. QColor(255, 200, 0) becomes 0xFF00C8FF.
std::uint32_t pack(const QColor& c)
{
    return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16) |
           (std::uint32_t(c.alpha()) << 24);
}

} // namespace

struct TGIS_Viewer3D::Gl {
    // Belongs to the context and is not deleted here. It can be set while ready is still false,
    // when the shaders failed to build, so the two are tested separately.
    QOpenGLFunctions_3_3_Core* f = nullptr;
    QOpenGLShaderProgram program;
    QOpenGLVertexArrayObject vao;
    QOpenGLBuffer vbo{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer ebo{QOpenGLBuffer::IndexBuffer};
    QOpenGLVertexArrayObject overlayVao;
    QOpenGLBuffer overlayVbo{QOpenGLBuffer::VertexBuffer};
    std::unique_ptr<QOpenGLTexture> texture;
    // Offsets (in indices) of the parts of the one index buffer.
    std::uint32_t demFull = 0, demFast = 0, tris = 0, fast = 0, edges = 0, lines = 0, points = 0, end = 0;
    bool ready = false;

    // Records the vertex layout in the bound vertex array, reading from the bound vertex buffer,
    // so both must be bound first. The byte offsets assume three floats of position, three of
    // normal (from 12), four colour bytes (from 24) and two texture floats (from 28); a change to
    // TGIS_3DVertex must be followed here.
    void attributes()
    {
        const int stride = int(sizeof(TGIS_3DVertex));
        f->glEnableVertexAttribArray(0);
        f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        f->glEnableVertexAttribArray(1);
        f->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
        f->glEnableVertexAttribArray(2);
        f->glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(24));
        f->glEnableVertexAttribArray(3);
        f->glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(28));
    }
    // Takes a position counted in indices and turns it into the byte offset GL expects: first 300
    // becomes byte 1200. The vertex array that holds the index buffer must be bound. A count of
    // zero draws nothing, which callers rely on for empty parts and empty runs.
    void draw(GLenum mode, std::uint32_t first, std::uint32_t count)
    {
        if (count)
            f->glDrawElements(mode, GLsizei(count), GL_UNSIGNED_INT,
                              reinterpret_cast<void*>(std::uintptr_t(first) * sizeof(std::uint32_t)));
    }
};

TGIS_Viewer3D::TGIS_Viewer3D(TGIS_ViewerWnd& viewer) : QOpenGLWidget(&viewer), m_viewer(viewer), m_gl(std::make_unique<Gl>())
{
    setObjectName(QStringLiteral("GISViewer3D"));
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSamples(0);
    // The format has to be set before the widget is first shown, because the context is created
    // from it then.
    setFormat(format);
    setFocusPolicy(Qt::NoFocus);
    // With tracking on, moves arrive without a button held, so PointerMoved is also emitted while
    // the pointer just hovers.
    setMouseTracking(true);
    setGeometry(viewer.rect());
    viewer.installEventFilter(this);
}

TGIS_Viewer3D::~TGIS_Viewer3D()
{
    m_viewer.removeEventFilter(this);
    // GL objects can be freed only with their context current. If initializeGL never finished
    // there is nothing to free here.
    if (m_gl->ready && context()) {
        makeCurrent();
        m_gl->texture.reset();
        m_gl->vbo.destroy();
        m_gl->ebo.destroy();
        m_gl->overlayVbo.destroy();
        m_gl->vao.destroy();
        m_gl->overlayVao.destroy();
        doneCurrent();
    }
}

// Creates a throwaway context and looks at the version it really got, since a driver may answer a
// 3.3 request with an older context instead of failing.
bool TGIS_Viewer3D::GlAvailable()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create())
        return false;
    const QSurfaceFormat got = context.format();
    return got.majorVersion() > 3 || (got.majorVersion() == 3 && got.minorVersion() >= 3);
}

bool TGIS_Viewer3D::UsesGl() const
{
    return m_gl->ready;
}

bool TGIS_Viewer3D::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_viewer && event->type() == QEvent::Resize)
        setGeometry(m_viewer.rect());
    // The resize is only observed: the base class result is passed on, so the viewer still handles
    // the event itself.
    return QOpenGLWidget::eventFilter(watched, event);
}

void TGIS_Viewer3D::SetMode(TGIS_Viewer3DMode mode)
{
    m_mode = mode;
    setCursor(mode == TGIS_Viewer3DMode::Select ? Qt::ArrowCursor : Qt::OpenHandCursor);
}

// Common end of the camera setters and of mouse drags, sun drags included. Once m_cameraSet is
// true, ensureScene no longer refits the camera when it builds a scene, so the user's view
// survives layer changes.
void TGIS_Viewer3D::cameraChanged()
{
    m_cameraSet = true;
    update();
    Q_EMIT CameraChanged();
}

void TGIS_Viewer3D::SetCameraPosition(const TGIS_Point3D& position)
{
    m_camera.SetPosition(position);
    cameraChanged();
}

void TGIS_Viewer3D::SetCameraRotation(const TGIS_Point3D& rotation)
{
    m_camera.SetRotation(rotation);
    cameraChanged();
}

void TGIS_Viewer3D::SetReferencePoint(const TGIS_Point3D& point)
{
    m_camera.Reference = point;
    cameraChanged();
}

// The scene must exist before its box can be framed, so a pending build runs here at once. With an
// empty scene the camera stays as it is and no signal is sent.
void TGIS_Viewer3D::FullExtent()
{
    ensureScene();
    if (!m_scene || m_scene->IsEmpty())
        return;
    m_camera.FullView(m_scene->Box, m_scene->Origin);
    const TGIS_3DBox& b = m_scene->Box;
    // FullView has already placed the reference point; this replaces just its height. The box is
    // relative to the scene's origin, so the origin is added back: origin 100 and lowest z -20
    // give 80.
    switch (m_referenceMode) {
    case 1: m_camera.Reference.Z = 0; break;
    case 2:
    case 0: m_camera.Reference.Z = m_scene->Origin.Z + b.min.z(); break;
    case 3: m_camera.Reference.Z = m_scene->Origin.Z + b.max.z(); break;
    default: break; // on / over the DEM: the centre of the box is on the surface's span
    }
    cameraChanged();
}

void TGIS_Viewer3D::SetShowReferencePoint(bool on)
{
    m_showReference = on;
    update();
}

void TGIS_Viewer3D::SetScaleZ(double scale)
{
    // NaN passes the first comparison and is caught by isfinite. An unchanged scale returns early
    // because the scale is built into the scene, and a new one costs a full rebuild.
    if (scale <= 0 || !std::isfinite(scale) || scale == m_scaleZ)
        return;
    m_scaleZ = scale;
    m_sceneDirty = true;
    update();
}

void TGIS_Viewer3D::SetLightVector(bool on)
{
    m_lightVector = on;
    update();
}

void TGIS_Viewer3D::SetShowVectorEdges(bool on)
{
    m_showEdges = on;
    update();
}

void TGIS_Viewer3D::SetShowDemTexture(bool on)
{
    m_showDemTexture = on;
    // The next upload either renders the map into a new texture or drops the old one, depending on
    // the switch.
    m_textureDirty = true;
    update();
}

void TGIS_Viewer3D::SetShowWireframe(bool on)
{
    m_showWireframe = on;
    update();
}

void TGIS_Viewer3D::SetVectorSimplification(bool on)
{
    if (on == m_simplify)
        return;
    m_simplify = on;
    m_sceneDirty = true;
    update();
}

void TGIS_Viewer3D::SetShowLights(bool on)
{
    m_showLights = on;
    update();
}

void TGIS_Viewer3D::SetShowLabels(bool on)
{
    m_showLabels = on;
    update();
}

void TGIS_Viewer3D::SetSun(const TGIS_3DSun& sun)
{
    m_sun = sun;
    update();
}

void TGIS_Viewer3D::SetEdgeColor(const QColor& c)
{
    m_edgeColor = c;
    update();
}

void TGIS_Viewer3D::SetUniverseColor(const QColor& c)
{
    m_universeColor = c;
    update();
}

void TGIS_Viewer3D::SetBasePlane(bool on, const QColor& background, const QColor& grid)
{
    m_basePlane = on;
    m_basePlaneColor = background;
    m_basePlaneGrid = grid;
    update();
}

void TGIS_Viewer3D::SetBelowHorizon(bool on)
{
    // The flag changes first, so that SetPosition handles the current position with the new
    // setting in place.
    m_camera.BelowHorizon = on;
    m_camera.SetPosition(m_camera.Position());
    update();
}

// Only marks the work; the next frame or FullExtent does it, so several calls before a repaint
// cost one build. A scene given through SetScene is kept, but its surface texture is still
// rendered again from the 2D map.
void TGIS_Viewer3D::Rebuild()
{
    if (!m_ownScene)
        m_sceneDirty = true;
    m_textureDirty = true;
    update();
}

void TGIS_Viewer3D::Redraw()
{
    Rebuild();
}

// A null scene returns the view to the viewer's layers, which are then built at the next frame. A
// given scene does not move the camera, because ensureScene returns before its fitting step; call
// FullExtent to frame it.
void TGIS_Viewer3D::SetScene(std::shared_ptr<const TGIS_3DScene> scene)
{
    m_scene = std::move(scene);
    m_ownScene = m_scene != nullptr;
    m_sceneDirty = !m_ownScene;
    m_uploadDirty = true;
    m_textureDirty = true;
    update();
}

std::size_t TGIS_Viewer3D::TriangleCount() const
{
    return m_scene ? m_scene->TriangleCount() : 0;
}

// Collects the active layers and builds the scene on the calling thread. It uses no GL, so it may
// run before a context exists, as it does from FullExtent.
void TGIS_Viewer3D::ensureScene()
{
    if (!m_sceneDirty || m_ownScene)
        return;
    m_busy = true;
    TGIS_3DSceneSource source;
    TGIS_Extent all = GisNoWorld();
    for (TGIS_Layer* layer : m_viewer.Items()) {
        if (!layer || !layer->Active())
            continue;
        if (auto* pixel = dynamic_cast<TGIS_LayerPixel*>(layer)) {
            // At most one surface is taken, the first that yields data. A raster whose DEM comes
            // out empty leaves the list empty, so the next suitable layer gets its chance. Grids
            // use their values in memory, other one-band rasters are read from their path.
            if (source.Dems.empty() && (pixel->IsGrid() || pixel->BandCount() == 1)) {
                TGIS_3DDem dem = pixel->IsGrid()
                                     ? Gis3DDemFromGrid(pixel->BitmapWidth(), pixel->BitmapHeight(), pixel->Extent(),
                                                        pixel->GridValues(), pixel->GridNoData(), 256)
                                     : GisRead3DDem(pixel->Path(), 256);
                if (!dem.IsEmpty())
                    source.Dems.push_back(std::move(dem));
            }
        } else if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) {
            source.Vectors.push_back(vector);
            all.include(vector->Extent());
        }
    }
    TGIS_3DSceneOptions options;
    options.ScaleZ = m_scaleZ;
    options.VectorSimplification = m_simplify;
    options.SelectionColor = m_viewer.SelectionStyle().Color;
    // The tolerance follows the size of the data: vector layers covering 3000 by 4000 units have a
    // diagonal of 5000 and get 5000 / 4000 = 1.25 units. Without any vector extent the option
    // keeps its default.
    if (!all.isEmpty())
        options.SimplifyTolerance = std::hypot(all.XMax - all.XMin, all.YMax - all.YMin) / 4000.0;
    // Each build makes a new immutable scene, so whoever holds the pointer from Scene() keeps a
    // consistent old one.
    m_scene = std::make_shared<const TGIS_3DScene>(GisBuild3DScene(source, options));
    m_sceneDirty = false;
    m_uploadDirty = true;
    m_textureDirty = true;
    m_busy = false;
    // Until the camera has been set, each build that gives a non-empty scene frames it anew.
    if (!m_cameraSet && !m_scene->IsEmpty())
        m_camera.FullView(m_scene->Box, m_scene->Origin);
}

// Each early return leaves ready false. Frames then show at most the background colour, and
// DrawFrameNow returns false.
void TGIS_Viewer3D::initializeGL()
{
    Gl& g = *m_gl;
    g.f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context());
    if (!g.f)
        return;
    g.f->initializeOpenGLFunctions();
    if (!g.program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !g.program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) || !g.program.link())
        return;
    g.vao.create();
    g.vbo.create();
    g.ebo.create();
    g.overlayVao.create();
    g.overlayVbo.create();
    g.overlayVbo.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    // The overlay's layout is recorded once, here. It stays valid when render refills the buffer,
    // because reallocating keeps the same buffer object.
    g.overlayVao.bind();
    g.overlayVbo.bind();
    g.attributes();
    g.overlayVao.release();
    g.ready = true;
    // A new context holds none of the data, so everything is sent again, even a scene already
    // uploaded to an earlier context.
    m_uploadDirty = true;
    m_textureDirty = true;
}

// Nothing to do: render sets the viewport and projection from the current size in each frame.
void TGIS_Viewer3D::resizeGL(int, int) {}

// Brings the GL side up to date with the scene; the context must be current. Buffers and texture
// have separate flags, so a change to the map image alone does not resend the geometry.
void TGIS_Viewer3D::upload()
{
    Gl& g = *m_gl;
    if (!m_scene)
        return;
    const TGIS_3DScene& s = *m_scene;
    if (m_uploadDirty) {
        std::vector<std::uint32_t> all;
        all.reserve(s.DemTriangles.size() + s.DemFastTriangles.size() + s.Triangles.size() + s.FastTriangles.size() +
                    s.Edges.size() + s.Lines.size() + s.Points.size());
        // Appends one part and returns where it starts. With 300 surface indices and 60 reduced
        // ones, demFull is 0, demFast 300 and tris 360. The parts all index the same vertex array,
        // so one vertex array object serves them all.
        auto put = [&](const std::vector<std::uint32_t>& part) {
            const auto at = std::uint32_t(all.size());
            all.insert(all.end(), part.begin(), part.end());
            return at;
        };
        g.demFull = put(s.DemTriangles);
        g.demFast = put(s.DemFastTriangles);
        g.tris = put(s.Triangles);
        g.fast = put(s.FastTriangles);
        g.edges = put(s.Edges);
        g.lines = put(s.Lines);
        g.points = put(s.Points);
        g.end = std::uint32_t(all.size());
        // The index buffer binding is stored in the vertex array, so this must be bound before ebo
        // and released while ebo is still bound. Releasing ebo first would detach the indices and
        // break the later draws.
        g.vao.bind();
        g.vbo.bind();
        g.vbo.allocate(s.Vertices.data(), int(s.Vertices.size() * sizeof(TGIS_3DVertex)));
        g.attributes();
        g.ebo.bind();
        g.ebo.allocate(all.data(), int(all.size() * sizeof(std::uint32_t)));
        g.vao.release();
        m_uploadDirty = false;
    }
    if (m_textureDirty) {
        g.texture.reset();
        if (m_showDemTexture && !s.DemTriangles.empty() && !s.DemExtent.isEmpty()) {
            const TGIS_Extent& e = s.DemExtent;
            // The lower bound on the height avoids a division by zero for a flat extent. The
            // longer side gets 1024 pixels and the other follows, but never below 16: aspect 2
            // gives 1024 by 512, aspect 100 gives 1024 by 16.
            const double aspect = (e.XMax - e.XMin) / std::max(e.YMax - e.YMin, 1e-12);
            const QSize size = aspect >= 1 ? QSize(1024, std::max(16, int(1024 / aspect)))
                                           : QSize(std::max(16, int(1024 * aspect)), 1024);
            const QImage map = m_viewer.RenderToImage(size, 96.0, e, false).convertToFormat(QImage::Format_RGBA8888);
            // The image is uploaded without flipping, so its top row lies at v = 0.
            g.texture = std::make_unique<QOpenGLTexture>(map);
            g.texture->setMinificationFilter(QOpenGLTexture::Linear);
            g.texture->setMagnificationFilter(QOpenGLTexture::Linear);
            g.texture->setWrapMode(QOpenGLTexture::ClampToEdge);
        }
        m_textureDirty = false;
    }
}

// Draws one frame into the framebuffer that is bound, with the context current and g.f set. The
// order matters: surface, vector triangles, edges, lines and points share the depth buffer, and
// the guides come last without it.
void TGIS_Viewer3D::render(bool moving)
{
    Gl& g = *m_gl;
    QOpenGLFunctions_3_3_Core* f = g.f;
    const QColor back = m_basePlane ? m_basePlaneColor : m_universeColor;
    // GL counts device pixels while the widget counts logical ones: 800 wide at a ratio of 1.5
    // needs a viewport of 1200.
    f->glViewport(0, 0, GLsizei(width() * devicePixelRatioF()), GLsizei(height() * devicePixelRatioF()));
    f->glClearColor(back.redF(), back.greenF(), back.blueF(), 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear above comes before this test so that an empty scene, or one without working
    // shaders, still shows the background.
    if (!g.ready || !m_scene || m_scene->IsEmpty())
        return;
    upload();
    const TGIS_3DScene& s = *m_scene;
    const QMatrix4x4 view = m_camera.ViewMatrix(s.Origin);
    const QMatrix4x4 mvp = m_camera.ProjectionMatrix(size(), s.Box, s.Origin) * view;
    const TGIS_3DFrustum frustum = Gis3DFrustum(mvp);
    const bool reduced = moving && m_fastMode;

    f->glEnable(GL_DEPTH_TEST);
    // Roofs, walls and the surface face outwards, so their backs need no drawing.
    f->glEnable(GL_CULL_FACE);
    f->glCullFace(GL_BACK);
    f->glEnable(GL_PROGRAM_POINT_SIZE);
    g.program.bind();
    g.program.setUniformValue("mvp", mvp);
    g.program.setUniformValue("pointSize", 6.0f);
    g.program.setUniformValue("tex", 0);
    // Lights on: the sun; off: a soft light from the camera's side, so that
    // walls and roofs still read apart.
    QVector3D light = m_sun.Direction();
    float ambient = 0.35f;
    if (!m_showLights) {
        // The direction towards the camera plus straight up, made unit length. For a level camera
        // this is about (0.71, 0, 0.71): a wall facing the camera gets 0.7 + 0.3 * 0.71 = 0.91 of
        // its colour, a wall side-on to it 0.7.
        light = (m_camera.Eye(s.Origin) - m_camera.Target(s.Origin)).normalized() + QVector3D(0, 0, 1);
        light.normalize();
        ambient = 0.7f;
    }
    g.program.setUniformValue("lightDir", light);
    g.program.setUniformValue("ambient", ambient);
    g.vao.bind();
    f->glPolygonMode(GL_FRONT_AND_BACK, m_showWireframe ? GL_LINE : GL_FILL);

    // The surface is pushed back a little so that shapes lying on it stay in front.
    f->glEnable(GL_POLYGON_OFFSET_FILL);
    f->glPolygonOffset(1.0f, 1.0f);
    // The texture can be missing although the switch is on, for instance when the surface has no
    // extent; vertex colours are used then.
    const bool textured = g.texture && m_showDemTexture;
    if (textured) {
        g.texture->bind(0);
        g.program.setUniformValue("colorMode", 1);
    } else {
        g.program.setUniformValue("colorMode", 0);
    }
    g.program.setUniformValue("lit", true);
    // Falls back to the full surface when the scene has no reduced one, so the ground does not
    // vanish during a drag.
    if (reduced && !s.DemFastTriangles.empty())
        g.draw(GL_TRIANGLES, g.demFast, std::uint32_t(s.DemFastTriangles.size()));
    else
        g.draw(GL_TRIANGLES, g.demFull, std::uint32_t(s.DemTriangles.size()));
    f->glDisable(GL_POLYGON_OFFSET_FILL);

    // Vector triangles, chunk by chunk: chunks out of sight are left out, those
    // far from the camera drawn reduced, and runs of neighbours in one call.
    g.program.setUniformValue("colorMode", 0);
    const QVector3D eye = m_camera.Eye(s.Origin);
    // The limits grow with the camera's distance from its reference point, so detail adapts to
    // zoom. At Distance 500 nearLimit is 1500: in a still frame a chunk 1200 away is drawn in
    // full, one 1600 away reduced.
    const float nearLimit = float(m_camera.Distance) * 3.0f, farLimit = float(m_camera.Distance) * 10.0f;
    // Pixels covered by one unit of length at distance one. A height of 1000 and a field of view
    // of 90 degrees give 500.
    const float focal = float(height() / (2.0 * std::tan(m_camera.FieldOfView / 2)));
    // Distance to the nearest point of the box, found by clamping the eye to it; zero when the eye
    // is inside.
    auto distanceTo = [&](const TGIS_3DBox& b) {
        const QVector3D p(std::clamp(eye.x(), b.min.x(), b.max.x()), std::clamp(eye.y(), b.min.y(), b.max.y()),
                          std::clamp(eye.z(), b.min.z(), b.max.z()));
        return (p - eye).length();
    };
    struct Run {
        std::uint32_t base, first = 0, count = 0;
    };
    Run fullRun{g.tris}, fastRun{g.fast};
    // Joins a range to the pending run when it starts where the run ends, otherwise draws the run
    // and starts a new one. Ranges 0 to 30 and 30 to 90 become one call; a range from 200 then
    // flushes them. Since chunks come in order of distance, only those adjacent in the buffer as
    // well are joined.
    auto extend = [&](Run& run, const TGIS_3DRange& r) {
        if (!r.count)
            return;
        if (run.count && run.first + run.count == r.first) {
            run.count += r.count;
            return;
        }
        g.draw(GL_TRIANGLES, run.base + run.first, run.count);
        run.first = r.first;
        run.count = r.count;
    };
    std::vector<const TGIS_3DChunk*> edged;
    // Near chunks first: what they hide is then rejected by the depth test
    // before it is shaded.
    std::vector<std::pair<float, const TGIS_3DChunk*>> inSight;
    inSight.reserve(s.Chunks.size());
    for (const TGIS_3DChunk& ch : s.Chunks) {
        if (!Gis3DBoxVisible(frustum, ch.box))
            continue;
        const float dist = distanceTo(ch.box);
        if (dist > farLimit && !reduced)
            continue;
        inSight.emplace_back(dist, &ch);
    }
    std::sort(inSight.begin(), inSight.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [dist, chunk] : inSight) {
        const TGIS_3DChunk& ch = *chunk;
        if (reduced || dist > nearLimit) {
            extend(fastRun, ch.fast);
        } else {
            extend(fullRun, ch.full);
            // Edges are kept when the chunk's mean edge covers at least three pixels. With
            // meanEdge 10 and focal 500 that holds up to a distance of about 1666. The small
            // minimum stands in for a zero distance when the eye is inside the box.
            if (ch.edges.count && ch.meanEdge * focal >= 3.0f * std::max(dist, 1e-6f))
                edged.push_back(&ch);
        }
    }
    // The last run of each kind is still pending after the loop and would be lost without these
    // two calls.
    g.draw(GL_TRIANGLES, fullRun.base + fullRun.first, fullRun.count);
    g.draw(GL_TRIANGLES, fastRun.base + fastRun.first, fastRun.count);
    // Wireframe applies to the surface and the vector triangles; fill mode is restored for what
    // follows.
    f->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    g.program.setUniformValue("lit", false);
    if (m_showEdges && !reduced && !edged.empty()) {
        g.program.setUniformValue("colorMode", 2);
        g.program.setUniformValue("flatColor", m_edgeColor);
        for (const TGIS_3DChunk* ch : edged)
            g.draw(GL_LINES, g.edges + ch->edges.first, ch->edges.count);
    }
    g.program.setUniformValue("colorMode", 0);
    g.draw(GL_LINES, g.lines, std::uint32_t(s.Lines.size()));
    g.draw(GL_POINTS, g.points, std::uint32_t(s.Points.size()));
    g.vao.release();

    // Base plane, the reference point's XYZ lines and the sun's direction.
    std::vector<TGIS_3DVertex> overlay;
    // Vertices are drawn as GL_LINES, so calls must come in pairs, one for each end. The normal is
    // a filler, as lighting is off by now.
    auto add = [&](const QVector3D& p, const QColor& c) {
        overlay.push_back({p.x(), p.y(), p.z(), 0, 0, 1, pack(c), 0, 0});
    };
    std::vector<TGIS_3DVertex> plane;
    if (m_basePlane) {
        const float r = s.Box.Radius() * 1.5f;
        const QVector3D c(s.Box.Center().x(), s.Box.Center().y(), s.Box.min.z());
        const int n = 10;
        // Eleven lines each way, at the scene's lowest height. A box radius of 100 gives r = 150
        // and lines every 30 units from -150 to 150.
        for (int i = 0; i <= n; ++i) {
            const float t = -r + 2 * r * float(i) / n;
            add(c + QVector3D(t, -r, 0), m_basePlaneGrid);
            add(c + QVector3D(t, r, 0), m_basePlaneGrid);
            add(c + QVector3D(-r, t, 0), m_basePlaneGrid);
            add(c + QVector3D(r, t, 0), m_basePlaneGrid);
        }
    }
    if (m_showReference) {
        const QVector3D ref = m_camera.Target(s.Origin);
        // A fixed share of the camera distance, so the axes keep roughly the same size on screen
        // at any zoom.
        const float len = float(m_camera.Distance * 0.2);
        add(ref, Qt::red);
        add(ref + QVector3D(len, 0, 0), Qt::red);
        add(ref, Qt::green);
        add(ref + QVector3D(0, len, 0), Qt::green);
        add(ref, Qt::blue);
        add(ref + QVector3D(0, 0, len), Qt::blue);
    }
    if (m_lightVector && m_mode == TGIS_Viewer3DMode::SunPosition) {
        const QVector3D ref = m_camera.Target(s.Origin);
        add(ref, QColor(255, 200, 0));
        add(ref + m_sun.Direction() * float(m_camera.Distance * 0.3), QColor(255, 200, 0));
    }
    if (!overlay.empty()) {
        // The guides stay visible inside hills and buildings.
        f->glDisable(GL_DEPTH_TEST);
        g.overlayVao.bind();
        g.overlayVbo.bind();
        g.overlayVbo.allocate(overlay.data(), int(overlay.size() * sizeof(TGIS_3DVertex)));
        f->glDrawArrays(GL_LINES, 0, GLsizei(overlay.size()));
        g.overlayVao.release();
    }
    g.program.release();
    f->glDisable(GL_DEPTH_TEST);
}

// Paints with QPainter over the finished GL frame, so it must run inside paintGL after render. It
// uses the same matrices as render, which puts the text at the right spots.
void TGIS_Viewer3D::drawLabels()
{
    m_labelsDrawn = 0;
    if (!m_scene || m_scene->Labels.empty())
        return;
    const TGIS_3DScene& s = *m_scene;
    const QMatrix4x4 mvp = m_camera.ProjectionMatrix(size(), s.Box, s.Origin) * m_camera.ViewMatrix(s.Origin);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm(font);
    int drawn = 0;
    std::vector<QRectF> taken;
    // Nearest first, so that the labels left out are the far ones.
    const QVector3D eye = m_camera.Eye(s.Origin);
    std::vector<const TGIS_3DLabel*> order;
    order.reserve(s.Labels.size());
    for (const TGIS_3DLabel& l : s.Labels)
        order.push_back(&l);
    std::sort(order.begin(), order.end(), [&](const TGIS_3DLabel* a, const TGIS_3DLabel* b) {
        return (a->at - eye).lengthSquared() < (b->at - eye).lengthSquared();
    });
    for (const TGIS_3DLabel* label : order) {
        const TGIS_3DLabel& l = *label;
        const QVector4D c = mvp * QVector4D(l.at, 1.0f);
        // A point behind the camera has no positive w; dividing by it would mirror the label into
        // the view.
        if (c.w() <= 0)
            continue;
        const QVector3D ndc = c.toVector3DAffine();
        if (std::fabs(ndc.x()) > 1 || std::fabs(ndc.y()) > 1 || ndc.z() > 1)
            continue;
        // Clip y points up and widget y down, hence the flip. In an 800 by 600 view, (0, 0.5)
        // lands at (400, 150). The text is then centred on that point, its baseline 4 pixels
        // higher.
        const QPointF at((ndc.x() + 1) / 2 * width(), (1 - ndc.y()) / 2 * height());
        const QPointF origin(at.x() - fm.horizontalAdvance(l.text) / 2.0, at.y() - 4);
        // Labels nearer the camera come first in depth order below; one that would
        // cover a label already drawn is left out.
        const QRectF box(origin.x() - 2, origin.y() - fm.ascent() - 2, fm.horizontalAdvance(l.text) + 4,
                         fm.height() + 4);
        if (std::any_of(taken.begin(), taken.end(), [&](const QRectF& r) { return r.intersects(box); }))
            continue;
        taken.push_back(box);
        QPainterPath path;
        path.addText(origin, font, l.text);
        p.strokePath(path, QPen(Qt::white, 3));
        p.fillPath(path, l.color);
        // Caps the text work in one frame. As the order is nearest first, the cap drops the far
        // labels.
        if (++drawn >= 2000)
            break;
    }
    m_labelsDrawn = drawn;
}

void TGIS_Viewer3D::paintGL()
{
    ensureScene();
    if (!m_gl->f)
        return;
    render(m_moving);
    // Reset here as well, so LabelsDrawn gives 0 for a frame whose labels are skipped.
    m_labelsDrawn = 0;
    if (m_showLabels && !(m_moving && m_fastMode))
        drawLabels();
}

QImage TGIS_Viewer3D::RenderFrame(bool moving)
{
    const bool was = m_moving;
    // grabFramebuffer paints through paintGL, which reads m_moving, so the flag is lent to that
    // call and then put back.
    m_moving = moving;
    QImage image = grabFramebuffer();
    m_moving = was;
    return image;
}

// Calls render directly, so labels are not part of this frame. glFinish waits until the GPU is
// done, which makes the time of the call cover the drawing.
bool TGIS_Viewer3D::DrawFrameNow(bool moving)
{
    if (!m_gl->ready) {
        grabFramebuffer(); // initialises the context on first use
        if (!m_gl->ready)
            return false;
    }
    makeCurrent();
    ensureScene();
    // render draws into whatever framebuffer is bound, so the widget's own is bound here
    // explicitly.
    m_gl->f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    render(moving);
    m_gl->f->glFinish();
    doneCurrent();
    return true;
}

// Picks on the horizontal plane at the reference point's height, not on the surface itself, so
// over a hill the result can differ from the terrain point seen under the pixel.
std::optional<TGIS_Point3D> TGIS_Viewer3D::PointAt(const QPoint& pixel) const
{
    if (!m_scene || m_scene->IsEmpty())
        return std::nullopt;
    return m_camera.PickPlane(pixel, size(), m_camera.Reference.Z, m_scene->Box, m_scene->Origin);
}

void TGIS_Viewer3D::mousePressEvent(QMouseEvent* event)
{
    m_dragFrom = event->position().toPoint();
    m_dragButton = event->button();
    if (m_mode == TGIS_Viewer3DMode::Select && event->button() == Qt::LeftButton) {
        Q_EMIT SelectClick(m_dragFrom, PointAt(m_dragFrom));
        // The click is complete here; without the reset, the next move would count as a drag.
        m_dragButton = Qt::NoButton;
    }
    event->accept();
}

void TGIS_Viewer3D::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    m_mouse = at;
    Q_EMIT PointerMoved(at);
    if (m_dragButton == Qt::NoButton)
        return;
    const QPoint d = at - m_dragFrom;
    // Moving the start along makes each step an increment: positions 100, 110 and 125 give 10 and
    // then 15, not 25.
    m_dragFrom = at;
    const int h = height();
    bool moved = true;
    if (m_dragButton == Qt::LeftButton) {
        switch (m_mode) {
        case TGIS_Viewer3DMode::CameraPosition: m_camera.Orbit(d, h); break;
        case TGIS_Viewer3DMode::CameraXYZ:
            // Sideways motion pans and vertical motion changes the height, so one drag covers all
            // three axes.
            m_camera.PanXY(QPoint(d.x(), 0), h);
            m_camera.MoveZ(d.y(), h);
            break;
        case TGIS_Viewer3DMode::CameraXY: m_camera.PanXY(d, h); break;
        case TGIS_Viewer3DMode::CameraRotation: m_camera.Turn(d, h); break;
        case TGIS_Viewer3DMode::SunPosition: m_sun.Drag(d, h); break;
        case TGIS_Viewer3DMode::Zoom: m_camera.ZoomDrag(d.y()); break;
        case TGIS_Viewer3DMode::Select: moved = false; break;
        }
    } else if (m_advNavigation && m_mode != TGIS_Viewer3DMode::Select && m_dragButton == Qt::RightButton) {
        m_camera.PanXY(d, h);
    } else if (m_advNavigation && m_mode != TGIS_Viewer3DMode::Select && m_dragButton == Qt::MiddleButton) {
        m_camera.ZoomDrag(d.y());
    } else {
        moved = false;
    }
    if (moved) {
        // Set on the first real movement, so a plain click never switches to the reduced scene.
        m_moving = true;
        cameraChanged();
    }
}

void TGIS_Viewer3D::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragButton = Qt::NoButton;
    if (m_moving) {
        m_moving = false;
        update(); // the full scene again
    }
    event->accept();
}

// Sends the viewer a copy with the position in its own coordinates. The copy starts unaccepted, so
// its final state tells whether the viewer took it, and that answer is passed back to Qt.
void TGIS_Viewer3D::wheelEvent(QWheelEvent* event)
{
    // The 2D viewer underneath gets the wheel; its owner moves the camera.
    m_mouse = event->position().toPoint();
    const QPointF at = mapTo(&m_viewer, event->position());
    QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                          event->modifiers(), event->phase(), event->inverted(), event->source());
    forwarded.setAccepted(false);
    QCoreApplication::sendEvent(&m_viewer, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

// The viewer keeps no pointer to its 3D view: being a direct child is what marks it as shown, so
// deleting the widget is enough to return to 2D.
TGIS_Viewer3D* GisViewer3D(const TGIS_ViewerWnd& viewer)
{
    return viewer.findChild<TGIS_Viewer3D*>(QString(), Qt::FindDirectChildrenOnly);
}

bool GisIsView3D(const TGIS_ViewerWnd& viewer)
{
    return GisViewer3D(viewer) != nullptr;
}

TGIS_Viewer3D* GisSetView3D(TGIS_ViewerWnd& viewer, bool on)
{
    TGIS_Viewer3D* v = GisViewer3D(viewer);
    if (!on) {
        // Deletes at once, and does nothing when the viewer is already in 2D. Pointers returned
        // earlier are invalid afterwards.
        delete v;
        return nullptr;
    }
    if (v)
        return v;
    v = new TGIS_Viewer3D(viewer);
    v->show();
    // If no layer gives a scene yet, the camera stays unset, and ensureScene frames the first
    // non-empty scene later.
    v->FullExtent();
    return v;
}
