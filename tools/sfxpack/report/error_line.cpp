#include "tools/sfxpack/report/error_line.h"

namespace sfxpack {

std::ostream& ErrorLine(std::ostream& err) { return err << "sfxpack: error: "; }
std::ostream& WarningLine(std::ostream& err) { return err << "sfxpack: warning: "; }

}  // namespace sfxpack
