#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {
namespace face {
namespace module {

int CardCaptorParam::Load(const std::string& /*config*/) { return 0; }

Parameter* CardCaptorParam::CreateParameter(const std::string& /*type*/) { return nullptr; }

}  // namespace module
}  // namespace face
}  // namespace tavri
