/*
 * Shows a panorama picture through a turning camera and handles all input that moves it. All state
 * of the view sits in m_camera: setters, key and button animations, the endless rotation and drags
 * change it, redraw through updateView and then emit OnChange. One of two child surfaces draws it,
 * with OpenGL on a textured sphere or on the CPU, chosen once in the constructor. Pointer input
 * goes into the kinetic calculator, whose changes return through scrollChanged, during the drag
 * and during the glide driven by a timer. The radar and controller lie above the surface and are
 * placed by realign.
 */
#include "views/Panorama3D.h"

#include <QEasingCurve>
#include <QGestureEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPinchGesture>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <stdexcept>

namespace {

constexpr int kMaxPictureWidth = 8192;
constexpr int kSphereSlices = 32; // around the axis
constexpr int kSphereStacks = 24; // pole to pole
constexpr double kDragDegreesPerUnit = 0.1;

// The defaults mean "no OpenGL", so the probe can return early at any failure.
struct GlInfo {
    bool available = false;
    int maxTextureSize = 0;
};

// Probes once with a throwaway context and keeps the answer for the whole run. The first call must
// come from the GUI thread with the application object in place.
const GlInfo& glInfo()
{
    static const GlInfo info = [] {
        GlInfo i;
        QOpenGLContext context;
        if (!context.create())
            return i;
        QOffscreenSurface surface;
        // The surface takes the format the context really got, since the two must match for
        // makeCurrent.
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface))
            return i;
        GLint size = 0;
        context.functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        context.doneCurrent();
        i.available = size > 0;
        i.maxTextureSize = size;
        return i;
    }();
    return info;
}

} // namespace

// A null image means failure, and only then is *error written. A maxWidth of 0 or less sets no
// limit. The allocation limit set here, in megabytes, is static in Qt and so holds for every image
// reader of the process.
QImage LoadPanoramaPicture(const QString& path, int maxWidth, QString* error)
{
    QImageReader reader(path);
    // The orientation tag is ignored: rows and columns stay as stored, and the width limit applies
    // to the same axis that reader.size() reports.
    reader.setAutoTransform(false);
    // Panoramas are large (12000 x 6000 and more); the decode is scaled below.
    reader.setAllocationLimit(1024);
    const QSize full = reader.size();
    // Scales during decoding: 12000 x 6000 limited to 8192 gives height 6000 * 8192 / 12000 =
    // 4096. The product is taken in 64 bits against overflow, and the height stays at least 1. A
    // reader that cannot tell its size decodes in full.
    if (full.isValid() && maxWidth > 0 && full.width() > maxWidth)
        reader.setScaledSize(QSize(maxWidth, std::max(1, int(qint64(full.height()) * maxWidth / full.width()))));
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    if (maxWidth > 0 && image.width() > maxWidth) // formats that ignore the scaled size
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

// ---- drawing surfaces ------------------------------------------------------------------

// The GL drawing: a sphere of 32 x 24 quads with the picture as its one texture,
// seen through the viewer's camera. Mouse input goes through to the viewer.
class TPanoGlSurface : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit TPanoGlSurface(TCustomPanorama3D* viewer) : QOpenGLWidget(viewer), m_viewer(viewer)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The context outlives this part of the object (QOpenGLWidget's destructor
    // ends it): its going must not call back into a surface already gone.
    ~TPanoGlSurface() override
    {
        QObject::disconnect(m_contextGone);
        releaseGl();
    }
    // Only remembers the picture: the texture needs a current context, so the upload waits for
    // paintGL.
    void SetPicture(const QImage& picture)
    {
        m_picture = picture;
        m_textureDirty = true;
        update();
    }

protected:
    // The context goes when the widget moves to another window (and is made
    // again, with initializeGL): its objects go with it, the picture stays.
    void releaseGl()
    {
        // No context yet, or gone already: there is nothing to free.
        if (!context())
            return;
        // GL objects can be freed only while their context is current.
        makeCurrent();
        m_texture.reset();
        m_vertices.destroy();
        m_indices.destroy();
        m_vao.destroy();
        m_program.reset();
        // Makes the first paint in a new context upload the kept picture again.
        m_textureDirty = true;
        doneCurrent();
    }

    void initializeGL() override
    {
        initializeOpenGLFunctions();
        // On a second run this drops the link to the earlier context before the new one is
        // followed.
        QObject::disconnect(m_contextGone);
        m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); });
        m_textureDirty = true;
        m_program = std::make_unique<QOpenGLShaderProgram>();
        m_program->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                           "attribute highp vec3 aPos;\n"
                                           "attribute highp vec2 aUv;\n"
                                           "uniform highp mat4 uMvp;\n"
                                           "varying highp vec2 vUv;\n"
                                           "void main() { vUv = aUv; gl_Position = uMvp * vec4(aPos, 1.0); }\n");
        m_program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                           "uniform sampler2D uTex;\n"
                                           "varying highp vec2 vUv;\n"
                                           "void main() { gl_FragColor = texture2D(uTex, vUv); }\n");
        // Locations take effect at link time, so they are bound before link(); the attribute calls
        // below rely on 0 and 1.
        m_program->bindAttributeLocation("aPos", 0);
        m_program->bindAttributeLocation("aUv", 1);
        // The result is tested in paintGL, which shows just the fill when linking failed.
        m_program->link();

        // Texture coordinates run with the picture (u = column, v = row from the
        // top), so seen from inside the picture is not mirrored.
        std::vector<float> vertices;
        // 25 rows of 33 points, 825 vertices. The last column repeats the first position with u =
        // 1; sharing the vertices would squeeze the whole picture backwards into the final slice.
        for (int j = 0; j <= kSphereStacks; ++j)
            for (int i = 0; i <= kSphereSlices; ++i) {
                const double u = double(i) / kSphereSlices, v = double(j) / kSphereStacks;
                const QVector3D p = pano::TexelToSpherePoint(u, v);
                vertices.insert(vertices.end(), {p.x(), p.y(), p.z(), float(u), float(v)});
            }
        std::vector<quint16> indices;
        for (int j = 0; j < kSphereStacks; ++j)
            for (int i = 0; i < kSphereSlices; ++i) {
                // a is a grid point and b the one below it: j = 1, i = 2 gives a = 35, b = 68 and
                // the triangles 35 68 36 and 36 68 69. All numbers must fit 16 bits, so a finer
                // sphere is limited to 65536 vertices.
                const quint16 a = quint16(j * (kSphereSlices + 1) + i), b = quint16(a + kSphereSlices + 1);
                indices.insert(indices.end(), {a, b, quint16(a + 1), quint16(a + 1), b, quint16(b + 1)});
            }
        m_indexCount = int(indices.size());
        m_vao.create();
        // Bound before the buffers, so that it records the index buffer and the attribute layout
        // for paintGL.
        QOpenGLVertexArrayObject::Binder bind(&m_vao);
        m_vertices = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        m_vertices.create();
        m_vertices.bind();
        m_vertices.allocate(vertices.data(), int(vertices.size() * sizeof(float)));
        m_indices = QOpenGLBuffer(QOpenGLBuffer::IndexBuffer);
        m_indices.create();
        m_indices.bind();
        m_indices.allocate(indices.data(), int(indices.size() * sizeof(quint16)));
        m_program->enableAttributeArray(0);
        m_program->enableAttributeArray(1);
        // Each vertex is five floats: the position at byte 0 and the texture coordinates at byte
        // 12.
        m_program->setAttributeBuffer(0, GL_FLOAT, 0, 3, 5 * sizeof(float));
        m_program->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 2, 5 * sizeof(float));
    }

    void paintGL() override
    {
        const QColor fill = m_viewer->Fill();
        glClearColor(fill.redF(), fill.greenF(), fill.blueF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The context is current here, so this is where the texture is replaced; a null picture
        // leaves none.
        if (m_textureDirty) {
            m_texture.reset();
            if (!m_picture.isNull()) {
                m_texture = std::make_unique<QOpenGLTexture>(m_picture, QOpenGLTexture::DontGenerateMipMaps);
                // Without mipmaps the minification filter has to be a plain one, or the texture
                // would count as incomplete.
                m_texture->setMinificationFilter(QOpenGLTexture::Linear);
                m_texture->setMagnificationFilter(QOpenGLTexture::Linear);
                // Repeating sideways lets the filter blend the last column with the first, which
                // hides the seam; clamping stops the top and bottom rows from blending into each
                // other.
                m_texture->setWrapMode(QOpenGLTexture::DirectionS, QOpenGLTexture::Repeat);
                m_texture->setWrapMode(QOpenGLTexture::DirectionT, QOpenGLTexture::ClampToEdge);
            }
            m_textureDirty = false; // m_picture shares the viewer's pixels: no copy kept
        }
        if (!m_texture || !m_program || !m_program->isLinked())
            return;
        // The camera sits inside the sphere and sees its inner faces, which culling could drop.
        // One closed convex surface needs no depth test.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        const pano::TPanoramaCamera& camera = m_viewer->Camera();
        // In device pixels: 500 wide at a ratio of 1.5 is 750.
        const int w = width() * devicePixelRatio(), h = height() * devicePixelRatio();
        m_program->bind();
        m_program->setUniformValue("uMvp", camera.ProjectionMatrix(w, h) * camera.ViewMatrix());
        m_program->setUniformValue("uTex", 0);
        m_texture->bind(0);
        QOpenGLVertexArrayObject::Binder bind(&m_vao);
        // Where no vertex array object can be made, nothing was recorded, so buffers and layout
        // are set again for each frame.
        if (!m_vao.isCreated()) {
            m_vertices.bind();
            m_indices.bind();
            m_program->enableAttributeArray(0);
            m_program->enableAttributeArray(1);
            m_program->setAttributeBuffer(0, GL_FLOAT, 0, 3, 5 * sizeof(float));
            m_program->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 2, 5 * sizeof(float));
        }
        // The null pointer is offset 0 in the bound index buffer.
        glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_SHORT, nullptr);
        m_texture->release();
        m_program->release();
    }

private:
    TCustomPanorama3D* m_viewer;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    std::unique_ptr<QOpenGLTexture> m_texture;
    QOpenGLBuffer m_vertices;
    QOpenGLBuffer m_indices;
    QOpenGLVertexArrayObject m_vao;
    QImage m_picture;
    bool m_textureDirty = false;
    int m_indexCount = 0;
    // Kept so the link to the context can be cut in the destructor and at a new initializeGL.
    QMetaObject::Connection m_contextGone;
};

// The drawing without GL: the CPU reprojection of the same camera, redrawn when
// the view changed.
class TPanoCpuSurface : public QWidget {
public:
    explicit TPanoCpuSurface(TCustomPanorama3D* viewer) : QWidget(viewer), m_viewer(viewer)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The image covers the whole widget, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Marks the image stale without drawing it, so several camera changes before the next paint
    // cost one rendering.
    void Invalidate()
    {
        m_dirty = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The size test catches a resize nobody announced. Repaints caused by the overlays above
        // reuse the finished image.
        if (m_dirty || m_image.size() != size()) {
            m_image = m_viewer->RenderCpu(size());
            m_dirty = false;
        }
        QPainter(this).drawImage(0, 0, m_image);
    }

private:
    TCustomPanorama3D* m_viewer;
    QImage m_image;
    bool m_dirty = true;
};

// ---- the viewer ------------------------------------------------------------------------

TPanScrollCalculations::TPanScrollCalculations(QObject* owner, Clock clock)
    : TPanoKinetic(std::move(clock)), m_viewer(qobject_cast<TCustomPanorama3D*>(owner))
{
    // The cast is null for a missing owner and for one of another class; both are refused at
    // construction.
    if (!m_viewer)
        throw std::invalid_argument("ArgumentInvalid");
}

bool TCustomPanorama3D::GlAvailable() { return glInfo().available; }

TCustomPanorama3D::TCustomPanorama3D(QWidget* parent, TPanoRenderMode mode) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    grabGesture(Qt::PinchGesture);

    // An explicit Gl mode is taken without a probe; Auto asks for one. Just one of m_gl and m_cpu
    // is set afterwards, and m_surface points to the same widget.
    const bool gl = mode == TPanoRenderMode::Gl || (mode == TPanoRenderMode::Auto && GlAvailable());
    if (gl) {
        m_gl = new TPanoGlSurface(this);
        m_surface = m_gl;
    } else {
        m_cpu = new TPanoCpuSurface(this);
        m_surface = m_cpu;
    }
    // Hidden until SetBitmap brings a picture; up to then the viewer paints its own fill.
    m_surface->hide();

    m_radar = new TPanoControlSettings(this, TPanoPlacement::TopRight, this);
    m_radarCtrl = new TPanoRadar(this);
    m_controller = new TPanoControlSettings(this, TPanoPlacement::BottomRight, this);
    m_controllerCtrl = new TPanoController(this);
    connect(m_radar, &TPanoControlSettings::OnChange, this, [this] { realign(); });
    connect(m_controller, &TPanoControlSettings::OnChange, this, [this] { realign(); });

    // Touch tracking both ways, inertia on, no bounds: the view wraps.
    m_kinetic = std::make_unique<TPanScrollCalculations>(this);
    m_kinetic->SetAnimation(true);
    m_kinetic->OnChanged = [this] {
        if (!m_destroying)
            scrollChanged();
    };
    m_glideTimer = new QTimer(this);
    // About 60 steps a second. Tick() works from the clock, so a late timer makes a glide coarser
    // but not slower.
    m_glideTimer->setInterval(16);
    connect(m_glideTimer, &QTimer::timeout, this, [this] {
        if (!m_kinetic->Tick())
            m_glideTimer->stop();
    });
    // Comes last, because it uses the surface, both overlays and both settings objects.
    realign();
}

TCustomPanorama3D::~TCustomPanorama3D()
{
    // Set first: callbacks, realign and the view size queries test it and stay out of a
    // half-destroyed viewer.
    m_destroying = true;
    m_glideTimer->stop();
    if (m_rotate)
        m_rotate->stop();
    // Entries of finished animations are null by now, as they delete themselves.
    for (const auto& a : m_animations)
        if (a)
            a->stop();
}

void TCustomPanorama3D::DoChange()
{
    Q_EMIT OnChange();
}

// Only redraws. Reporting the change is left to the caller, which does it after the redraw is
// requested.
void TCustomPanorama3D::updateView()
{
    if (m_cpu)
        m_cpu->Invalidate();
    if (m_gl)
        m_gl->update();
    m_radarCtrl->update();
    // The viewer's own paint is the fill behind the surface: repainting it under
    // a shown surface would only make the window compose the whole area again.
    if (m_surface->isHidden())
        update();
}

// Heading about Y, then pitch about the camera's own X: the horizon is level by
// construction, so the level roll is 0 (up to rounding, which the 360.00 rule
// folds back to 0).
void TCustomPanorama3D::rebuild(double heading, double pitch)
{
    // The roll is cleared before the tilt is measured, so an earlier roll cannot enter the result.
    m_camera.roll = 0;
    m_camera.heading = heading;
    m_camera.pitch = pitch;
    m_camera.roll = pano::LevelRoll(0, m_camera.HorizonTilt());
    updateView();
}

// The pitch is kept as given, without reduction, so an animation can run past a full turn: from
// 350 up to 395.
void TCustomPanorama3D::SetCameraX(double value)
{
    if (value == m_camera.pitch)
        return;
    rebuild(m_camera.heading, value);
    DoChange();
}

// The value counts from m_startY, which is 0 unless the rotation was started: start 270 and value
// 45 make 315. The comparison uses the reduced angle, so a full turn more is no change.
void TCustomPanorama3D::SetCameraY(double value)
{
    const double v = pano::ReduceAngle(value + m_startY);
    if (v == m_camera.heading)
        return;
    rebuild(v, m_camera.pitch);
    DoChange();
}

// A roll set here lasts until the next change of heading or pitch, where rebuild works it out
// anew.
void TCustomPanorama3D::SetCameraZ(double value)
{
    if (value == m_camera.roll)
        return;
    m_camera.roll = value;
    updateView();
    DoChange();
}

void TCustomPanorama3D::SetZoom(double value)
{
    // Clamped before the comparison: 120 while at 100 neither redraws nor reports.
    const double v = std::clamp(value, 0.0, 100.0);
    if (v == m_camera.Zoom())
        return;
    m_camera.SetZoom(v);
    updateView();
    DoChange();
}

bool TCustomPanorama3D::Playing() const
{
    // Taken from the animation itself, so no flag can get out of step with it.
    return m_rotate && m_rotate->state() == QAbstractAnimation::Running;
}

void TCustomPanorama3D::SetPlaying(bool value)
{
    if (value == Playing())
        return;
    if (value)
        Play();
    else
        Stop();
}

void TCustomPanorama3D::Play()
{
    if (Playing())
        return;
    // Made at the first use and then kept; Stop() only halts it.
    if (!m_rotate) {
        m_rotate = new QVariantAnimation(this);
        m_rotate->setStartValue(0.0);
        m_rotate->setEndValue(360.0);
        m_rotate->setDuration(20000);
        m_rotate->setLoopCount(-1);
        m_rotate->setEasingCurve(QEasingCurve::Linear);
        connect(m_rotate, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { SetCameraY(v.toDouble()); });
    }
    // The setter adds the start: one full turn every 20 s from where the view stood.
    m_startY = m_camera.heading;
    // Started after m_startY is set, so the first value, 0, maps to the heading already shown and
    // the view does not jump.
    m_rotate->start();
    m_controllerCtrl->update();
}

void TCustomPanorama3D::Stop()
{
    if (!m_rotate)
        return;
    m_rotate->stop();
    // With the offset back at 0, SetCameraY takes absolute headings again.
    m_startY = 0;
    m_controllerCtrl->update();
}

// The names are the keys used by animate(); an unknown one is ignored.
void TCustomPanorama3D::setCameraProperty(const QString& property, double value)
{
    if (property == QLatin1String("CameraX"))
        SetCameraX(value);
    else if (property == QLatin1String("CameraY"))
        SetCameraY(value);
    else if (property == QLatin1String("Zoom"))
        SetZoom(value);
}

void TCustomPanorama3D::stopPropertyAnimation(const QString& property)
{
    // The entry leaves the table first. A finished animation has deleted itself, and its pointer
    // is null.
    if (QPointer<QVariantAnimation> running = m_animations.take(property))
        running->stop(); // deletes itself when stopped
}

// One animation per property: a new one replaces the running one and starts at the value reached
// so far. Different properties, such as pitch and zoom, run side by side.
void TCustomPanorama3D::animate(const QString& property, double target, int msecs, int easing)
{
    stopPropertyAnimation(property);
    auto* a = new QVariantAnimation(this);
    // Every name other than the two camera angles starts from the zoom.
    const double from = property == QLatin1String("CameraX")   ? m_camera.pitch
                        : property == QLatin1String("CameraY") ? m_camera.heading
                                                               : m_camera.Zoom();
    a->setStartValue(from);
    a->setEndValue(target);
    a->setDuration(msecs);
    a->setEasingCurve(QEasingCurve::Type(easing));
    connect(a, &QVariantAnimation::valueChanged, this, [this, property](const QVariant& v) {
        if (!m_destroying)
            setCameraProperty(property, v.toDouble());
    });
    m_animations.insert(property, a);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

// Null when none was started for this property or the last one has ended.
QVariantAnimation* TCustomPanorama3D::PropertyAnimation(const QString& property) const
{
    return m_animations.value(property).data();
}

// The rotation is stopped first: it would fight over the heading, and its offset would be added to
// the target.
void TCustomPanorama3D::MoveLeft()
{
    Stop();
    // The target is left unreduced: from 30 it is -60, so the values fall through 0 the short way
    // while SetCameraY reduces each one. A second press in mid-turn counts from the heading
    // reached by then.
    animate(QStringLiteral("CameraY"), m_camera.heading - 90, 1000, QEasingCurve::InOutCubic);
}

void TCustomPanorama3D::MoveRight()
{
    Stop();
    animate(QStringLiteral("CameraY"), m_camera.heading + 90, 1000, QEasingCurve::InOutCubic);
}

void TCustomPanorama3D::MoveUp()
{
    Stop();
    // Measured from the current pitch without a stop at the zenith, so repeated presses carry the
    // view over the top.
    animate(QStringLiteral("CameraX"), m_camera.pitch + 45, 1000, QEasingCurve::InOutCubic);
}

void TCustomPanorama3D::MoveDown()
{
    Stop();
    animate(QStringLiteral("CameraX"), m_camera.pitch - 45, 1000, QEasingCurve::InOutCubic);
}

double TCustomPanorama3D::ViewWidth() const
{
    // Answers a harmless constant to an overlay that still asks during destruction.
    if (m_destroying)
        return 1;
    return m_camera.ViewWidth(width(), height());
}

double TCustomPanorama3D::ViewHeight() const
{
    if (m_destroying)
        return 1;
    return m_camera.ViewHeight(width(), height());
}

void TCustomPanorama3D::SetFill(const QColor& color)
{
    if (color == m_fill)
        return;
    // The fill is no part of the camera, so OnChange is not emitted.
    m_fill = color;
    updateView();
}

void TCustomPanorama3D::SetBitmap(const QImage& picture)
{
    // A null picture is passed on and clears the view; others are brought to RGB32, so both
    // surfaces receive one format.
    m_bitmap = picture.isNull() || picture.format() == QImage::Format_RGB32
                   ? picture
                   : picture.convertToFormat(QImage::Format_RGB32);
    // A new picture starts at heading 270 and pitch 0, with the zoom kept. rebuild itself emits no
    // OnChange.
    rebuild(270, 0);
    if (m_gl)
        m_gl->SetPicture(m_bitmap);
    m_surface->setVisible(!m_bitmap.isNull());
    // Restores the stacking order, with the overlays above the surface that was just shown.
    m_radarCtrl->raise();
    m_controllerCtrl->raise();
    if (!m_bitmap.isNull() && m_autoAnimate)
        Play();
    // The update inside rebuild came before the surface had its new picture and visibility.
    updateView();
}

// 8192 columns hold a 360-degree photo at more than a texel per screen pixel for
// any zoom on a full-HD screen; wider GL textures would only cost memory.
int TCustomPanorama3D::MaxPictureWidth() const
{
    return m_gl && glInfo().maxTextureSize > 0 ? std::min(glInfo().maxTextureSize, kMaxPictureWidth)
                                               : kMaxPictureWidth;
}

// On failure nothing is touched: picture, camera and rotation go on as before.
bool TCustomPanorama3D::LoadFromFile(const QString& path, QString* error)
{
    const QImage picture = LoadPanoramaPicture(path, MaxPictureWidth(), error);
    if (picture.isNull())
        return false;
    SetBitmap(picture);
    return true;
}

QRect TCustomPanorama3D::GetPlacementRect(const TPanoControlSettings& settings) const
{
    return PanoPlacementRect(settings, width(), height());
}

void TCustomPanorama3D::realign()
{
    // Keeps a layout that is caused by this one from starting inside it.
    if (m_realigning || m_destroying)
        return;
    m_realigning = true;
    m_surface->setGeometry(rect());
    m_radarCtrl->setGeometry(GetPlacementRect(*m_radar));
    m_radarCtrl->setVisible(m_radar->Visible());
    m_controllerCtrl->setGeometry(GetPlacementRect(*m_controller));
    m_controllerCtrl->setVisible(m_controller->Visible());
    m_radarCtrl->raise();
    m_controllerCtrl->raise();
    m_realigning = false;
}

void TCustomPanorama3D::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    realign();
    updateView();
    // The field of view depends on the widget's size, so a resize counts as a change of the view.
    DoChange();
}

void TCustomPanorama3D::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fill);
}

// ---- input -----------------------------------------------------------------------------

void TCustomPanorama3D::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space: SetPlaying(!Playing()); break;
    case Qt::Key_Left: MoveLeft(); break;
    case Qt::Key_Up: MoveUp(); break;
    case Qt::Key_Right: MoveRight(); break;
    case Qt::Key_Down: MoveDown(); break;
    // Other keys go to the base class, which lets them travel on to the parent; the early return
    // skips accept().
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TCustomPanorama3D::mousePressEvent(QMouseEvent* event)
{
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // A press of any button ends the rotation, before the button is looked at.
    Stop();
    const QPointF p = event->position();
    if (event->button() == Qt::RightButton) {
        // 50 -> 0 -> 100 -> 50.
        const double zoom = Zoom();
        // The thresholds lie between the steps, so an odd zoom works too: 80 goes to 50, 60 to 0
        // and 20 to 100.
        const double target = zoom > 75 ? 50 : zoom > 25 ? 0 : 100;
        animate(QStringLiteral("Zoom"), target, 200, QEasingCurve::Linear);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_mouseEvents = true;
    setCursor(Qt::SizeAllCursor);
    m_downX = p.x();
    m_downY = p.y();
    // The calculator's position starts at the pointer, so its positions are widget coordinates and
    // match m_downX and m_downY. It has to be set before MouseDown, where the drag begins.
    m_kinetic->SetViewportPosition(p);
    ScrollMouseDown(event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen,
                    p.x(), p.y());
}

void TCustomPanorama3D::mouseMoveEvent(QMouseEvent* event)
{
    m_mouseEvents = true;
    // Moves without a button held change nothing.
    if (m_kinetic->Down())
        ScrollMouseMove(false, event->position().x(), event->position().y());
}

void TCustomPanorama3D::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_kinetic->Down()) {
        m_mouseEvents = true;
        // Only the left button ends the drag.
        if (event->button() == Qt::LeftButton)
            ScrollMouseUp(false, event->position().x(), event->position().y());
    }
    unsetCursor();
}

void TCustomPanorama3D::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_mouseEvents && m_kinetic->Down()) {
        // Handled like a release, so a fast exit glides on and needs the timer as well.
        m_kinetic->MouseLeave();
        if (m_kinetic->LowVelocity() || !m_kinetic->Animation())
            m_kinetic->Shown = false;
        if (m_kinetic->Gliding())
            m_glideTimer->start();
    }
}

void TCustomPanorama3D::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() > 0)
        SetZoom(std::max(Zoom() - 5, 0.0));
    else
        SetZoom(std::min(Zoom() + 5, 100.0));
    // Ignored after use, so the parent gets the wheel event too.
    event->ignore();
}

bool TCustomPanorama3D::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* ge = static_cast<QGestureEvent*>(event);
        // Null when the gesture event carries no pinch; it then goes on to the base class.
        if (auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture))) {
            // The finger distance, as a scale of a nominal 100-unit spread.
            ZoomGesture(pinch->state() == Qt::GestureStarted, pinch->state() == Qt::GestureFinished,
                        pinch->totalScaleFactor() * 100.0);
            ge->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

// Only the direction of the distance counts, not its amount: growing from 100 to 110 lowers the
// zoom by 2, shrinking raises it by 2. Begin sets the distance to 0, so the first step after it
// counts as growing.
void TCustomPanorama3D::ZoomGesture(bool begin, bool end, double distance)
{
    if (begin) {
        m_lastDistance = 0;
        return;
    }
    if (end)
        return;
    if (distance - m_lastDistance > 0)
        SetZoom(std::max(Zoom() - 2, 0.0));
    else
        SetZoom(std::min(Zoom() + 2, 100.0));
    m_lastDistance = distance;
}

void TCustomPanorama3D::ScrollMouseDown(bool touch, double x, double y)
{
    // A new drag takes over from a glide, which must not be stepped any further.
    m_glideTimer->stop();
    m_kinetic->SetAveraging(touch);
    m_kinetic->MouseDown(x, y);
}

void TCustomPanorama3D::ScrollMouseMove(bool, double x, double y)
{
    m_kinetic->MouseMove(x, y);
    if (m_kinetic->Moved())
        m_kinetic->Shown = true;
}

// MouseUp decides whether to glide; the timer started here only steps it, and stops itself once
// Tick() answers false.
void TCustomPanorama3D::ScrollMouseUp(bool, double x, double y)
{
    m_kinetic->MouseUp(x, y);
    if (m_kinetic->LowVelocity() || !m_kinetic->Animation())
        m_kinetic->Shown = false;
    if (m_kinetic->Gliding())
        m_glideTimer->start();
}

// 0.1 degree per unit: right turns the heading up, down turns the pitch down;
// both reduced, the start offset of the rotation bypassed.
void TCustomPanorama3D::scrollChanged()
{
    const QPointF p = m_kinetic->ViewportPosition();
    // Works with the step since the last call, so turns made in the meantime by an animation are
    // kept. 100 units right and 40 down add 10 degrees of heading and take 4 from the pitch. Glide
    // steps arrive here in the same way.
    const double h = pano::ReduceAngle(m_camera.heading + (p.x() - m_downX) * kDragDegreesPerUnit);
    const double v = pano::ReduceAngle(m_camera.pitch - (p.y() - m_downY) * kDragDegreesPerUnit);
    rebuild(h, v);
    // Without moving the reference point the same distance would be added again at the next call.
    m_downX = p.x();
    m_downY = p.y();
    DoChange();
}

// ---- views of the drawing ----------------------------------------------------------------

QImage TCustomPanorama3D::RenderCpu(const QSize& size) const
{
    QImage image(size, QImage::Format_RGB32);
    m_reprojection.Render(m_camera, m_bitmap, image, m_fill.rgb());
    return image;
}

// Returns the drawing alone, without radar and controller. The OpenGL image comes in device
// pixels, the other two in widget units, so the sizes differ on a scaled screen.
QImage TCustomPanorama3D::GrabView()
{
    if (m_bitmap.isNull()) {
        QImage image(size(), QImage::Format_RGB32);
        image.fill(m_fill);
        return image;
    }
    if (m_gl)
        return m_gl->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    return RenderCpu(size());
}
