// Explicit instantiations: the geometry types are header templates, compiled
// once here for the dimensions the library supports.
#include "platform/mesh/geometry/triangle.h"

namespace varnel {

template class Point<2>;
template class Point<3>;
template class Vector<2>;
template class Vector<3>;
template class GenericTriangle<std::reference_wrapper<const Point<3>>, 3>;
template class GenericTriangle<Point<3>, 3>;

}  // namespace varnel
