#include "motion/previewrig3d.h"

#include "motion/previewpanel.h"
#include "veltui/tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

using Point = PreviewRig3D::Point;

// Seen from behind on the left and from above, orthographic.
const float kViewTurn = -0.5f; // radians about the vertical
const float kViewTilt = 0.38f;
const float kCosTurn = std::cos(kViewTurn);
const float kSinTurn = std::sin(kViewTurn);
const float kCosTilt = std::cos(kViewTilt);
const float kSinTilt = std::sin(kViewTilt);

// Actuator anchors on the floor, in the order FL, FR, RL, RR.
constexpr Point kAnchors[PreviewRig3D::kActuators] = {
    {-1.0f, 1.25f, 0.0f}, {1.0f, 1.25f, 0.0f}, {-1.0f, -1.25f, 0.0f}, {1.0f, -1.25f, 0.0f}};
constexpr float kStroke = 0.3f; // model units from mid to either end
constexpr float kMidHeight = 0.75f;
constexpr float kWheelbase = 2.5f; // front to rear anchors
constexpr float kTrack = 2.0f; // left to right anchors
constexpr float kNearEnd = 0.9f;

constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kRimSegments = 48;
constexpr float kWheelRadius = 0.32f;
constexpr Point kWheelCentre = {0.0f, 0.93f, 0.72f};

// Corner numbers of a box: 0..3 the bottom, 4..7 the top, each
// counter-clockwise from (lo.x, lo.y).
struct FaceSpec {
    int corners[4];
    float shade; // < 0: the lit top
};
constexpr FaceSpec kBoxFaces[6] = {
    {{0, 1, 2, 3}, 0.55f}, // bottom
    {{4, 5, 6, 7}, -1.0f}, // top
    {{0, 1, 5, 4}, 0.8f}, // rear
    {{2, 3, 7, 6}, 0.7f}, // front
    {{1, 2, 6, 5}, 0.65f}, // right
    {{0, 3, 7, 4}, 0.75f}, // left
};

} // namespace

struct PreviewRig3D::Face {
    Point corners[4];
    QColor fill;
    float depth = 0.0f;
};

PreviewRig3D::PreviewRig3D(QWidget* parent) : QWidget(parent)
{
    setState({}, 0.0f, 0.0f, 0.0f, 0.0f, false);
}

void PreviewRig3D::setState(const std::array<float, kActuators>& extension, float wheelAngle, float pitch,
    float roll, float heave, bool live)
{
    if (m_valueText.isNull() || pitch != m_pitch || roll != m_roll || heave != m_heave) {
        m_valueText = preview::tr("Pitch %1  Roll %2  Heave %3")
                          .arg(preview::signedText(pitch, 1, QStringLiteral("°")),
                              preview::signedText(roll, 1, QStringLiteral("°")),
                              preview::signedText(heave * 100.0f, 0, QStringLiteral("%")));
    }
    m_extension = extension;
    m_wheelAngle = wheelAngle;
    m_pitch = pitch;
    m_roll = roll;
    m_heave = heave;
    m_live = live;
    update();
}

PreviewRig3D::Pose PreviewRig3D::poseFor(const std::array<float, kActuators>& extension)
{
    float e[kActuators];
    float sum = 0.0f;
    for (int i = 0; i < kActuators; ++i) {
        e[i] = extension[i] * kStroke + kMidHeight;
        sum += e[i];
    }
    const float pitch = std::atan2(((e[0] + e[1]) - (e[2] + e[3])) / 2.0f, kWheelbase);
    const float roll = std::atan2(((e[0] + e[2]) - (e[1] + e[3])) / 2.0f, kTrack);
    return {std::cos(roll), std::sin(roll), std::cos(pitch), std::sin(pitch), sum / kActuators};
}

Point PreviewRig3D::posed(const Pose& pose, const Point& p)
{
    const float x = pose.cosRoll * p.x + pose.sinRoll * p.z;
    const float t = pose.cosRoll * p.z - pose.sinRoll * p.x;
    const float y = pose.cosPitch * p.y - pose.sinPitch * t;
    const float z = pose.cosPitch * t + pose.sinPitch * p.y + pose.lift;
    return {x, y, z};
}

float PreviewRig3D::depth(const Point& p) const
{
    return p.y * kCosTurn - p.x * kSinTurn;
}

QPointF PreviewRig3D::project(const Point& p) const
{
    const float d = depth(p);
    return QPointF(center.x() + (p.y * kSinTurn + p.x * kCosTurn) * scale,
        center.y() - (d * kSinTilt + p.z * kCosTilt) * scale);
}

void PreviewRig3D::addBox(
    Face* faces, int* count, const Pose& pose, const Point& lo, const Point& hi, const QColor& color) const
{
    const Point corners[8] = {
        posed(pose, {lo.x, lo.y, lo.z}),
        posed(pose, {hi.x, lo.y, lo.z}),
        posed(pose, {hi.x, hi.y, lo.z}),
        posed(pose, {lo.x, hi.y, lo.z}),
        posed(pose, {lo.x, lo.y, hi.z}),
        posed(pose, {hi.x, lo.y, hi.z}),
        posed(pose, {hi.x, hi.y, hi.z}),
        posed(pose, {lo.x, hi.y, hi.z}),
    };
    for (const FaceSpec& spec : kBoxFaces) {
        Face& f = faces[(*count)++];
        float d = 0.0f;
        for (int k = 0; k < 4; ++k) {
            f.corners[k] = corners[spec.corners[k]];
            d += depth(f.corners[k]);
        }
        f.depth = d / 4.0f;
        f.fill = spec.shade < 0.0f ? preview::mixColor(color, Qt::white, 0.12f)
                                   : preview::mixColor(Qt::black, color, 0.45f * spec.shade + 0.55f);
    }
}

void PreviewRig3D::drawFaces(QPainter& p, Face* faces, int count) const
{
    // Painter's order: the farthest first.
    std::sort(faces, faces + count, [](const Face& a, const Face& b) { return a.depth > b.depth; });
    for (int i = 0; i < count; ++i) {
        const Face& f = faces[i];
        const QPointF polygon[4] = {
            project(f.corners[0]), project(f.corners[1]), project(f.corners[2]), project(f.corners[3])};
        p.setBrush(f.fill);
        p.setPen(QPen(
            preview::mixColor(f.fill, Qt::black, 0.25f), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.drawPolygon(polygon, 4);
    }
}

void PreviewRig3D::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QString title = preview::tr("3DOF rig");
    preview::paintPanel(p, *this, title, m_valueText);

    scale = std::min((height() - 40) / 3.3f, width() / 4.2f);
    center = QPointF(width() * 0.5, height() * 0.7);
    const Pose pose = poseFor(m_extension);
    const QColor body = m_live ? velt::tokens::inverse : velt::tokens::ink4;
    const QColor plate = m_live ? velt::tokens::ink3 : velt::tokens::border;

    const QPointF floor[4] = {project({-1.25f, -1.5f, 0.0f}), project({1.25f, -1.5f, 0.0f}),
        project({1.25f, 1.5f, 0.0f}), project({-1.25f, 1.5f, 0.0f})};
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::border);
    p.drawPolygon(floor, 4);

    int order[kActuators] = {0, 1, 2, 3};
    std::sort(
        order, order + kActuators, [this](int a, int b) { return depth(kAnchors[a]) > depth(kAnchors[b]); });
    for (int i : order) {
        const Point& a = kAnchors[i];
        p.setPen(QPen(velt::tokens::ink2, 9.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(project(a), project({a.x, a.y, 0.45f}));
        const float e = std::fabs(m_extension[i]);
        const QColor rod = !m_live ? velt::tokens::ink4
            : e > kNearEnd         ? velt::tokens::red
                                   : preview::mixColor(velt::tokens::ink3, velt::tokens::accent, e);
        p.setPen(QPen(rod, 5.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(project({a.x, a.y, 0.4f}), project(posed(pose, a)));
    }

    Face faces[kMaxFaces];
    int count = 0;
    addBox(faces, &count, pose, {-1.0f, -1.25f, -0.08f}, {1.0f, 1.25f, 0.0f}, plate);
    drawFaces(p, faces, count);
    count = 0;
    addBox(faces, &count, pose, {-0.42f, -0.55f, 0.0f}, {0.42f, 0.35f, 0.22f}, body); // seat
    addBox(faces, &count, pose, {-0.42f, -0.72f, 0.0f}, {0.42f, -0.52f, 1.05f}, body); // backrest
    addBox(faces, &count, pose, {-0.06f, 0.95f, 0.0f}, {0.06f, 1.07f, 0.62f}, body); // steering column
    drawFaces(p, faces, count);

    const float w = m_wheelAngle * kDegToRad;
    auto rimPoint = [&](float theta) {
        return project(posed(pose,
            {kWheelRadius * std::sin(theta), kWheelCentre.y,
                kWheelCentre.z + kWheelRadius * std::cos(theta)}));
    };
    QPointF rim[kRimSegments + 1];
    for (int i = 0; i <= kRimSegments; ++i)
        rim[i] = rimPoint(float(i) / kRimSegments * kTwoPi + w);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(velt::tokens::inverse, 5.0, Qt::SolidLine, Qt::SquareCap));
    p.drawPolyline(rim, kRimSegments + 1);
    const QPointF hub = project(posed(pose, kWheelCentre));
    p.setPen(QPen(velt::tokens::inverse, 3.0, Qt::SolidLine, Qt::SquareCap));
    for (float spoke : {w + 1.5708f, w - 1.5708f, w + 3.14159f})
        p.drawLine(hub, rimPoint(spoke));
    p.setPen(Qt::NoPen);
    p.setBrush(velt::tokens::red);
    p.drawEllipse(rimPoint(w), 4.0, 4.0);
}

} // namespace quorvex
