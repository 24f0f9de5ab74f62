/*
 * Checks the parts of a parsed glTF document that describe materials, textures, samplers and
 * primitive material links, and removes values that a reader could not use, with one warning per
 * removal. Tables pair a property name with a rule function; check_array walks a top-level array
 * and hands its objects to check_object, which applies the table. The array sizes are taken once,
 * before anything changes, and stay right because elements are emptied but not removed. The
 * caller's document is edited in place and warnings are only appended.
 */
#include <absl/strings/str_cat.h>

#include "gltf/gltf_document.h"

namespace varnel {
namespace host {
namespace {

using Json = nlohmann::ordered_json;

// A missing or mistyped array counts as empty, so is_index then refuses whatever points into it.
std::size_t size_of(const Json& document, const char* array) {
  const auto found = document.find(array);
  return found != document.end() && found->is_array() ? found->size() : 0;
}

// The JSON parser stores -1 as a signed number and 1.0 as a float, so both fail the first test and
// get is not reached for them. With size 3, index 2 passes and 3 does not.
bool is_index(const Json& value, std::size_t size) {
  return value.is_number_unsigned() && value.get<std::uint64_t>() < size;
}

bool is_numbers(const Json& value, std::size_t count) {
  if (!value.is_array() || value.size() != count) {
    return false;
  }
  for (const auto& number : value) {
    if (!number.is_number()) {
      return false;
    }
  }
  return true;
}

// what the indices may reach
struct Counts {
  std::size_t textures, images, samplers;
};

// what is wrong with a property, or empty when it is sound
using Rule = std::string (*)(const Json& value, const Counts& counts);

std::string texture_info(const Json& value, const Counts& counts) {
  if (!value.is_object()) {
    return "not an object";
  }
  const auto index = value.find("index");
  // The index is required, unlike texCoord below. The message has to allow for its absence,
  // because dump may not be called on the end iterator.
  if (index == value.end() || !is_index(*index, counts.textures)) {
    return absl::StrCat("texture index ",
                        index == value.end() ? "missing" : index->dump(),
                        ", out of range (", counts.textures, " textures)");
  }
  const auto set = value.find("texCoord");
  // Absent is fine, since glTF then takes set 0.
  if (set != value.end() && !set->is_number_unsigned()) {
    return "texCoord is not a set number";
  }
  return "";
}

std::string number(const Json& value, const Counts&) {
  return value.is_number() ? "" : "not a number";
}
std::string color4(const Json& value, const Counts&) {
  return is_numbers(value, 4) ? "" : "not 4 numbers";
}
std::string color3(const Json& value, const Counts&) {
  return is_numbers(value, 3) ? "" : "not 3 numbers";
}
std::string boolean(const Json& value, const Counts&) {
  return value.is_boolean() ? "" : "not true or false";
}
std::string alpha_mode(const Json& value, const Counts&) {
  // Comparing a JSON value of another type with a string gives false, so a number or null is
  // refused without a type test first.
  return value == "OPAQUE" || value == "MASK" || value == "BLEND"
             ? ""
             : "not OPAQUE, MASK or BLEND";
}
std::string text(const Json& value, const Counts&) {
  return value.is_string() ? "" : "not a string";
}
std::string image_index(const Json& value, const Counts& counts) {
  return is_index(value, counts.images)
             ? ""
             : absl::StrCat("image ", value.dump(), " out of range (",
                            counts.images, " images)");
}
std::string sampler_index(const Json& value, const Counts& counts) {
  return is_index(value, counts.samplers)
             ? ""
             : absl::StrCat("sampler ", value.dump(), " out of range (",
                            counts.samplers, " samplers)");
}
std::string object(const Json& value, const Counts&) {
  return value.is_object() ? "" : "not an object";
}
std::string integer(const Json& value, const Counts&) {
  // Holds for signed and unsigned storage alike, but not for a float: 9729 passes, 9729.0 is
  // refused.
  return value.is_number_integer() ? "" : "not an integer";
}

// One row of a rule table: the key to look up and the function that judges its value.
struct Property {
  const char* name;
  Rule rule;
};

// takes out of the object the properties the rules refuse
void check_object(Json& object, const std::string& where,
                  std::initializer_list<Property> properties,
                  const Counts& counts, std::vector<std::string>& warnings) {
  for (const Property& property : properties) {
    const auto value = object.find(property.name);
    // No rule here makes a property mandatory: an absent one passes without a warning.
    if (value == object.end()) {
      continue;
    }
    // The rule returns its own string, so the text outlives the value that is erased below.
    const std::string problem = property.rule(*value, counts);
    if (!problem.empty()) {
      warnings.push_back(absl::StrCat(where, ": ", property.name,
                                      " is malformed (", problem,
                                      "): ignored"));
      // Erasing invalidates the iterator found above, so this comes last and goes by name.
      object.erase(property.name);
    }
  }
}

// the same for each element of the array; one that is not an object
// becomes an empty one
void check_array(Json& document, const char* array, const char* element,
                 std::initializer_list<Property> properties,
                 const Counts& counts, std::vector<std::string>& warnings) {
  const auto found = document.find(array);
  if (found == document.end() || !found->is_array()) {
    return;
  }
  for (std::size_t i = 0; i < found->size(); ++i) {
    Json& object = (*found)[i];
    const std::string where = absl::StrCat(element, " ", i);
    if (!object.is_object()) {
      warnings.push_back(absl::StrCat(where, " is not an object: ignored"));
      // The element is replaced and not erased, as erasing would shift the ones after it and make
      // indices elsewhere point to the wrong element. If material 1 of 3 is a string, material 2
      // stays number 2.
      object = Json::object();
      continue;
    }
    check_object(object, where, properties, counts, warnings);
  }
}

}  // namespace

void ignore_malformed_materials(Json& document,
                                std::vector<std::string>& warnings) {
  if (!document.is_object()) {
    return;
  }
  // Sizes for the index rules. The check_array calls below keep array lengths, so these figures
  // hold until the end.
  const Counts counts{size_of(document, "textures"),
                      size_of(document, "images"),
                      size_of(document, "samplers")};
  check_array(document, "materials", "material",
              {{"name", text},
               {"pbrMetallicRoughness", object},
               {"normalTexture", texture_info},
               {"occlusionTexture", texture_info},
               {"emissiveTexture", texture_info},
               {"emissiveFactor", color3},
               {"alphaMode", alpha_mode},
               {"alphaCutoff", number},
               {"doubleSided", boolean}},
              counts, warnings);
  // A second pass for the nested object. It relies on the first: by now each material is an
  // object, and a pbrMetallicRoughness that was not an object has been taken out.
  const auto materials = document.find("materials");
  if (materials != document.end() && materials->is_array()) {
    for (std::size_t m = 0; m < materials->size(); ++m) {
      const auto pbr = (*materials)[m].find("pbrMetallicRoughness");
      if (pbr != (*materials)[m].end()) {
        check_object(*pbr,
                     absl::StrCat("material ", m, " pbrMetallicRoughness"),
                     {{"baseColorFactor", color4},
                      {"baseColorTexture", texture_info},
                      {"metallicFactor", number},
                      {"roughnessFactor", number},
                      {"metallicRoughnessTexture", texture_info}},
                     counts, warnings);
      }
    }
  }
  // A texture whose source or sampler is refused stays in the array without it, so texture indices
  // already accepted above still fit.
  check_array(document, "textures", "texture",
              {{"source", image_index}, {"sampler", sampler_index}}, counts,
              warnings);
  check_array(document, "samplers", "sampler",
              {{"magFilter", integer},
               {"minFilter", integer},
               {"wrapS", integer},
               {"wrapT", integer}},
              counts, warnings);
  // a primitive's material that is not there
  const std::size_t nb_materials = size_of(document, "materials");
  const auto meshes = document.find("meshes");
  if (meshes == document.end() || !meshes->is_array()) {
    return;
  }
  for (std::size_t m = 0; m < meshes->size(); ++m) {
    Json& mesh = (*meshes)[m];
    const auto primitives =
        mesh.is_object() ? mesh.find("primitives") : mesh.end();
    // A mesh without a usable primitives array is passed over with no warning, as only material
    // links are checked here.
    if (!mesh.is_object() || primitives == mesh.end() ||
        !primitives->is_array()) {
      continue;
    }
    for (std::size_t p = 0; p < primitives->size(); ++p) {
      Json& primitive = (*primitives)[p];
      const auto material =
          primitive.is_object() ? primitive.find("material") : primitive.end();
      if (primitive.is_object() && material != primitive.end() &&
          !is_index(*material, nb_materials)) {
        warnings.push_back(absl::StrCat(
            "mesh ", m, " primitive ", p, ": material ", material->dump(),
            " is out of range (", nb_materials, " materials): ignored"));
        // glTF gives a primitive without a material the default one, so the geometry is kept.
        primitive.erase("material");
      }
    }
  }
}

}  // namespace host
}  // namespace varnel
