// The allocation-failure tests ask for more memory than exists on purpose; under a sanitizer that
// must come back as a failed allocation rather than end the run.
extern "C" {
const char* __asan_default_options();
const char* __tsan_default_options();

const char* __asan_default_options() { return "allocator_may_return_null=1"; }
const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
}
