// Distances and areas of measuring conditions against geodesics and geodesic polygon areas
// on the Bessel ellipsoid (GeographicLib), the ellipsoid of the Tokyo datum the map uses.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMeasure/MeasureCond.h"

namespace {

using vlnmeasure::CMeasureCond;

const GeographicLib::Geodesic& Bessel() {
    static const GeographicLib::Geodesic g(6377397.155, 1 / 299.1528128);
    return g;
}

int32_t Units(double degrees) { return static_cast<int32_t>(std::lround(degrees * 3600.0 * 256.0)); }
double Degrees(int32_t units) { return units / 3600.0 / 256.0; }

struct Place {
    const char* name;
    double lat, lon;
};
constexpr Place kPlaces[] = {{"Tokyo", 35.681, 139.767},
                             {"Sapporo", 43.062, 141.354},
                             {"Wakkanai", 45.415, 141.673},
                             {"Naha", 26.212, 127.681}};

TEST(MeasureOracle, AllDistanceFollowsTheGeodesic) {
    struct Span {
        double dlat, dlon, tolerance;
    } spans[] = {
        {0.009, 0.0, 1e-6},  {0.0, 0.011, 1e-6},  {0.06, 0.08, 1e-6},  {-0.1, 0.09, 1e-6},
        {0.13, 0.0, 1e-6},   {0.0, 0.16, 1e-6},   {0.5, 0.5, 3e-5},    {1.0, 0.0, 3e-5},
        {0.0, 1.0, 3e-5},    {-0.7, 0.7, 3e-5},   {1.0, -1.0, 3e-5},
    };
    for (const Place& p : kPlaces) {
        for (const Span& s : spans) {
            const int32_t lat1 = Units(p.lat), lon1 = Units(p.lon);
            const int32_t lat2 = Units(p.lat + s.dlat), lon2 = Units(p.lon + s.dlon);
            com::Ptr<CMeasureCond> cond = CMeasureCond::Make();
            cond->SetDistanceUnit(u"m");
            ASSERT_EQ(cond->Add(u"a", lon1, lat1), S_OK);
            ASSERT_EQ(cond->Add(u"b", lon2, lat2), S_OK);
            double geodesic = 0;
            Bessel().Inverse(Degrees(lat1), Degrees(lon1), Degrees(lat2), Degrees(lon2), geodesic);
            EXPECT_NEAR(cond->AllDistance() / geodesic, 1.0, s.tolerance)
                << p.name << " " << s.dlat << "," << s.dlon << ": " << cond->AllDistance()
                << " m against " << geodesic;
        }
    }
}

// Polygons given as offsets in kilometres (east, north) from the place. The plane takes the
// sides as straight lines between the projected corners, the oracle as geodesics; where the
// bulges of opposite sides do not cancel (a triangle, a pentagon) the two readings of a
// polygon differ by a few 1e-5 at 50 km, which the wider tolerance allows for.
struct Shape {
    const char* name;
    std::vector<std::pair<double, double>> corners;
    double tolerance = 1e-5;
};

TEST(MeasureOracle, AreaFollowsTheGeodesicPolygonAcrossJapan) {
    const Shape shapes[] = {
        {"1 km square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"10 km square", {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}},
        {"35 km square", {{-17.5, -17.5}, {17.5, -17.5}, {17.5, 17.5}, {-17.5, 17.5}}},
        {"50 km square", {{-25, -25}, {25, -25}, {25, 25}, {-25, 25}}},
        {"50 km diamond", {{0, -25}, {25, 0}, {0, 25}, {-25, 0}}},
        {"50 km rectangle off centre", {{-10, -25}, {40, -25}, {40, 5}, {-10, 5}}},
        {"concave 40 km", {{-20, -20}, {20, -20}, {20, 20}, {0, 0}, {-20, 20}}},
        {"50 km triangle", {{-25, -20}, {25, -20}, {0, 22}}, 1e-4},
        {"50 km pentagon", {{0, 25}, {-24, 6}, {-14, -20}, {15, -20}, {24, 7}}, 1e-4},
    };
    for (const Place& p : kPlaces) {
        const double kmLat = 1.0 / 111.0;
        const double kmLon = 1.0 / (111.0 * std::cos(p.lat * M_PI / 180.0));
        for (const Shape& s : shapes) {
            com::Ptr<CMeasureCond> cond = CMeasureCond::Make();
            cond->SetAreaUnit(u"㎡");
            GeographicLib::PolygonArea polygon(Bessel());
            for (const auto& [east, north] : s.corners) {
                const int32_t lat = Units(p.lat + north * kmLat), lon = Units(p.lon + east * kmLon);
                ASSERT_EQ(cond->Add(u"", lon, lat), S_OK);
                polygon.AddPoint(Degrees(lat), Degrees(lon));
            }
            double perimeter = 0, area = 0;
            polygon.Compute(false, true, perimeter, area);
            const double ours = cond->Area() - 0.0005;
            EXPECT_NEAR(ours / area, 1.0, s.tolerance)
                << p.name << " " << s.name << ": " << ours << " m2 against " << area;
        }
    }
}

}  // namespace
