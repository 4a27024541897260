// The floor of one UDR call, as a module of its own for the SQL benchmark: one routine whose
// result is its VARCHAR argument unchanged, the fields' places read from the declared messages
// once when the routine is set up, as the module's routines do. Declared like any of the
// module's text routines, it costs what the engine and the messages cost and nothing else.
#define FB_UDR_STATUS_TYPE ::Firebird::ThrowStatusWrapper
#include <firebird/UdrCppEngine.h>

#include <cstring>

namespace {

// Where the VARCHAR at `index` lies in its message.
struct VarcharField {
  unsigned offset = 0;
  unsigned null_offset = 0;
  unsigned length = 0;  // declared length in bytes

  VarcharField() = default;
  VarcharField(Firebird::ThrowStatusWrapper* status, Firebird::IMessageMetadata* message, unsigned index)
      : offset(message->getOffset(status, index)),
        null_offset(message->getNullOffset(status, index)),
        length(message->getLength(status, index)) {
    if (message->getType(status, index) != SQL_VARYING) RaiseMessage(status, "kelmar_bench_copy_udr: declare VARCHAR");
  }

  [[noreturn]] static void RaiseMessage(Firebird::ThrowStatusWrapper* status, const char* message) {
    const ISC_STATUS vector[] = {isc_arg_gds, isc_random, isc_arg_string,
                                 reinterpret_cast<ISC_STATUS>(message), isc_arg_end};
    throw Firebird::FbException(status, vector);
  }
};

// The argument's and the result's fields; a result declared shorter than the argument could
// not hold every copy, so that declaration is refused when the routine is set up.
struct CopyLayout {
  VarcharField input;
  VarcharField output;

  CopyLayout() = default;
  CopyLayout(Firebird::ThrowStatusWrapper* status, Firebird::IRoutineMetadata* metadata) {
    Firebird::IMessageMetadata* in = metadata->getInputMetadata(status);
    Firebird::IMessageMetadata* out = metadata->getOutputMetadata(status);
    try {
      input = VarcharField(status, in, 0);
      output = VarcharField(status, out, 0);
      if (output.length < input.length)
        VarcharField::RaiseMessage(status, "kelmar_bench_copy_udr: declare the result at least as long as the argument");
    } catch (...) {
      in->release();
      out->release();
      throw;
    }
    in->release();
    out->release();
  }
};

}  // namespace

FB_UDR_BEGIN_FUNCTION(Kb_Copy)
FB_UDR_CONSTRUCTOR, layout(status, metadata) {}
FB_UDR_EXECUTE_FUNCTION {
  const auto* from = reinterpret_cast<const unsigned char*>(in);
  auto* to = reinterpret_cast<unsigned char*>(out);
  const auto* in_null = reinterpret_cast<const ISC_SHORT*>(from + layout.input.null_offset);
  auto* out_null = reinterpret_cast<ISC_SHORT*>(to + layout.output.null_offset);
  *out_null = *in_null;
  if (*in_null != 0) return;
  const auto* text = reinterpret_cast<const paramvary*>(from + layout.input.offset);
  auto* result = reinterpret_cast<paramvary*>(to + layout.output.offset);
  result->vary_length = text->vary_length;
  std::memcpy(result->vary_string, text->vary_string, text->vary_length);
}
CopyLayout layout;
FB_UDR_END_FUNCTION

FB_UDR_IMPLEMENT_ENTRY_POINT
