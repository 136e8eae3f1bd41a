// Typed look-up of the parts of an algorithm in its composite model and
// parameter set. A member is answered only as the class the algorithm
// expects: a missing member, or one of another class (a model key shared
// with a configuration that named another type), gives -10008.
//
// The usual Init of an algorithm made of parts:
//   mParam = param;  // the copy keeps the member sets alive
//   int code = FindPart(model, mParam, "face_detector", &mDetectorModel, &mDetectorParam);
//   if (code != 0) return code;
//   return mDetector.Init(*mDetectorModel, *mDetectorParam);
#pragma once

#include <string>
#include <type_traits>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/utility/status.h"

namespace tavri {

// *out := member as T (null on failure); 0 or -10008.
template <typename T, typename Member>
int CastMember(Member* member, T** out) {
  static_assert(std::is_base_of<Member, std::remove_const_t<T>>::value,
                "the requested class must derive from the member's base");
  if (out == nullptr) return status::kInvalidInput;
  *out = dynamic_cast<T*>(member);
  return *out == nullptr ? status::kObjectMissing : status::kOk;
}

// The member model stored under modelKey, as T.
template <typename T>
int GetModelAs(const CompositeModel& models, const std::string& modelKey, T** model) {
  return CastMember<T, Model>(models.GetModel(modelKey), model);
}

// The member parameter set stored under paramKey, as T.
template <typename T>
int GetParamAs(const CompositeParameter& params, const std::string& paramKey, T** param) {
  return CastMember<T, Parameter>(params.GetParam(paramKey), param);
}

// The model answering to objectKey through the parameter set's model key map:
// -10037 for an unknown object key, -10008 as GetModelAs.
template <typename T>
int FindPartModel(const CompositeModel& models, const CompositeParameter& params,
                  const std::string& objectKey, T** model) {
  std::string modelKey;
  const int code = params.GetModelKey(objectKey, &modelKey);
  if (code != 0) return code;
  return GetModelAs(models, modelKey, model);
}

// The parameter set answering to objectKey through the parameter key map.
template <typename T>
int FindPartParam(const CompositeParameter& params, const std::string& objectKey, T** param) {
  std::string paramKey;
  const int code = params.GetParamKey(objectKey, &paramKey);
  if (code != 0) return code;
  return GetParamAs(params, paramKey, param);
}

// Both, model first; the first failure is returned.
template <typename ModelT, typename ParamT>
int FindPart(const CompositeModel& models, const CompositeParameter& params,
             const std::string& objectKey, ModelT** model, ParamT** param) {
  const int code = FindPartModel(models, params, objectKey, model);
  if (code != 0) return code;
  return FindPartParam(params, objectKey, param);
}

}  // namespace tavri
