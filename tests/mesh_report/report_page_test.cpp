/*
 * Checks how measured meshes are turned into a report page. The first tests call display_mesh
 * directly, which either passes a mesh through or thins it to a triangle limit while carrying one
 * value per vertex along. The ReportPage fixture then builds a fine and a coarse sphere, measures
 * the deviation between them and hands it all to report_page, whose returned HTML is searched as
 * plain text.
 */
#include "report_page.h"

#include <algorithm>
#include <set>

#include <absl/strings/str_format.h>
#include <gtest/gtest.h>

#include "display_mesh.h"
#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace report {
namespace {

using measure::MeshSnapshot;
using measure::take_snapshot;

// create_cube_sphere(n) makes 12 * n * n triangles, so n = 4 gives 192, exactly the limit passed.
// A mesh that just reaches the limit must come back untouched.
TEST(DisplayMesh, SmallMeshesAreShownWhole) {
  const MeshSnapshot sphere = take_snapshot(*create_cube_sphere(4));
  const std::vector<float> values(sphere.points.size(), 0.5f);
  const DisplayMesh shown = display_mesh(sphere, values, 192);
  EXPECT_FALSE(shown.reduced);
  EXPECT_EQ(shown.mesh.points, sphere.points);
  EXPECT_EQ(shown.mesh.triangles, sphere.triangles);
  EXPECT_EQ(shown.vertex_values, values);
}

TEST(DisplayMesh, LargeMeshesAreReducedKeepingShapeAndPeaks) {
  const MeshSnapshot sphere = take_snapshot(*create_cube_sphere(40));
  std::vector<float> values(sphere.points.size(), 0.f);
  values[1234] = 7.f;  // one peak, which must stay visible
  // The input has 12 * 40 * 40 = 19200 triangles, so a limit of 3000 forces a reduction. The lower
  // bound of 1000 below catches one that throws away far more than needed.
  const DisplayMesh shown = display_mesh(sphere, values, 3000);
  EXPECT_TRUE(shown.reduced);
  EXPECT_LE(shown.mesh.triangles.size(), 3000u);
  EXPECT_GT(shown.mesh.triangles.size(), 1000u);
  ASSERT_EQ(shown.vertex_values.size(), shown.mesh.points.size());
  EXPECT_EQ(
      *std::max_element(shown.vertex_values.begin(), shown.vertex_values.end()),
      7.f);
  // points of the surface, and triangles over distinct ones
  const std::set<measure::Coordinates> points(sphere.points.begin(),
                                              sphere.points.end());
  // The lookup compares coordinates exactly, so a reduced point has to be one of the input's own
  // vertices; an average of several would be missing from the set.
  for (const auto& p : shown.mesh.points) {
    EXPECT_EQ(points.count(p), 1u);
  }
  for (const auto& t : shown.mesh.triangles) {
    EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[2] != t[0]);
    for (const index_t v : t) {
      EXPECT_LT(v, shown.mesh.points.size());
    }
  }
}

class ReportPage : public testing::Test {
 protected:
  ReportPage()
      : input_(take_snapshot(*create_cube_sphere(20))),
        result_(take_snapshot(*create_cube_sphere(3))),
        deviation_(measure::measure_deviation(input_, result_, {2000})) {
    figures_.input_name = "scan <1> & \"two\".ply";
    figures_.input_topology.nb_components = 1;
    figures_.result_topology.nb_components = 1;
    figures_.simplify_seconds = 1.234;
  }

  // Members are initialized in declaration order, and deviation_ is measured from input_ and
  // result_, so it has to stay declared after both.
  MeshSnapshot input_;
  MeshSnapshot result_;
  measure::SurfaceDeviation deviation_;
  RunFigures figures_;
};

TEST_F(ReportPage, IsSelfContainedAndShowsTheFigures) {
  const std::string page = report_page(figures_, input_, result_, deviation_);
  // three.js inline, nothing to fetch
  EXPECT_NE(page.find("const THREE={"), std::string::npos);
  EXPECT_NE(page.find("WebGLRenderer:"), std::string::npos);
  for (auto tag = page.find("<script"); tag != std::string::npos;
       tag = page.find("<script", tag + 1)) {
    const std::string opening = page.substr(tag, page.find('>', tag) - tag);
    EXPECT_EQ(opening.find("src="), std::string::npos) << opening;
  }
  EXPECT_EQ(page.find("/*@"), std::string::npos);
  EXPECT_EQ(page.find("<!--@"), std::string::npos);
  // the name as text, never as markup
  EXPECT_NE(page.find("scan &lt;1&gt; &amp; &quot;two&quot;.ply"),
            std::string::npos);
  EXPECT_EQ(page.find("scan <1>"), std::string::npos);
  const auto has_row = [&](const std::string& cells) {
    return page.find("<tr><td>" + cells + "</td></tr>") != std::string::npos;
  };
  // 12 * 20 * 20 = 4800 for the input and 12 * 3 * 3 = 108 for the result.
  EXPECT_TRUE(has_row("triangles</td><td>4800</td><td>108"));
  EXPECT_TRUE(has_row(
      "Hausdorff (both ways)</td><td>" + format_length(deviation_.hausdorff()) +
      "</td><td>" +
      absl::StrFormat("%.4g%%",
                      100 * deviation_.relative(deviation_.hausdorff()))));
  EXPECT_TRUE(has_row("simplify</td><td>1.23 s"));
  EXPECT_EQ(page.find("class=\"notice\""), std::string::npos);
}

TEST_F(ReportPage, SaysWhenAMeshIsShownReduced) {
  const std::string page =
      report_page(figures_, input_, result_, deviation_, 1000);
  // With a limit of 1000, the input's 4800 triangles are too many while the result's 108 fit, so
  // one notice appears and the other must not.
  EXPECT_NE(page.find("The input has 4800 triangles, too many to draw here"),
            std::string::npos);
  EXPECT_EQ(page.find("The result has"), std::string::npos);
  // the figures stay those of the full mesh
  EXPECT_NE(page.find("<td>triangles</td><td>4800</td>"), std::string::npos);
}

}  // namespace
}  // namespace report
}  // namespace varnel
