# The engine: Duktape's amalgamated source with our limits. The Debian library cannot stop a
# script, so the source is copied into the build tree and edited here: an execution hook that
# ends runs past their budget, smaller call and value stacks, a regexp step cap the hook cannot
# replace (the matcher never calls it), and a call into us wherever a limit error is raised,
# because those errors are catchable and must not be.
set(QUORSEL_DUK_SRC /usr/share/duktape)
set(QUORSEL_DUK_OUT ${CMAKE_CURRENT_BINARY_DIR}/duktape)
file(MAKE_DIRECTORY ${QUORSEL_DUK_OUT})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORSEL_DUK_SRC}/duktape.c
             ${QUORSEL_DUK_SRC}/duk_config.h ${CMAKE_CURRENT_LIST_FILE})

function(quorsel_duk_edit var from to)
  string(FIND "${${var}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "duktape edit: text not found: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" out "${${var}}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

file(READ ${QUORSEL_DUK_SRC}/duk_config.h cfg)
quorsel_duk_edit(cfg "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "#if defined(__cplusplus)\nextern \"C\" {\n#endif\nextern int quorsel_js_exec_timeout(void *udata);\nextern void quorsel_js_limit_hit(void *udata, int kind);\nextern void quorsel_js_interrupt_soon(void *ctx);\n#if defined(__cplusplus)\n}\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) quorsel_js_exec_timeout((udata))")
quorsel_duk_edit(cfg "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER")
quorsel_duk_edit(cfg "#define DUK_USE_CALLSTACK_LIMIT 10000" "#define DUK_USE_CALLSTACK_LIMIT 256")
quorsel_duk_edit(cfg "#define DUK_USE_VALSTACK_LIMIT 1000000L" "#define DUK_USE_VALSTACK_LIMIT 65536L")
file(WRITE ${QUORSEL_DUK_OUT}/duk_config.h.new "${cfg}")
file(COPY_FILE ${QUORSEL_DUK_OUT}/duk_config.h.new ${QUORSEL_DUK_OUT}/duk_config.h ONLY_IF_DIFFERENT)

# Kinds: 1 call depth, 2 value stack, 3 regexp steps, 4 memory (see limits in runtime.cpp).
file(READ ${QUORSEL_DUK_SRC}/duktape.c src)
# The hook reads the clock every 1024 steps instead of every 256 Ki: steps that allocate cost a
# microsecond and more in a sanitizer build, which put the stop seconds past a 50 ms budget.
quorsel_duk_edit(src "#define DUK_HTHREAD_INTCTR_DEFAULT (256L * 1024L)" "#define DUK_HTHREAD_INTCTR_DEFAULT 1024L")
# The matcher runs no steps of the executor: it reads the clock itself, every 4096 of its own.
quorsel_duk_edit(src "\t\tre_ctx->steps_count++;\n"
  "\t\tre_ctx->steps_count++;\n\t\tif ((re_ctx->steps_count & 0xfffU) == 0 && quorsel_js_exec_timeout(re_ctx->thr->heap->heap_udata)) {\n\t\t\tDUK_ERROR_RANGE(re_ctx->thr, \"execution timeout\");\n\t\t}\n")
quorsel_duk_edit(src "#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L"
  "#define DUK_RE_EXECUTE_STEPS_LIMIT 10000000L")
quorsel_duk_edit(src "DUK_ERROR_RANGE(thr, DUK_STR_CALLSTACK_LIMIT);"
  "quorsel_js_limit_hit(thr->heap->heap_udata, 1); DUK_ERROR_RANGE(thr, DUK_STR_CALLSTACK_LIMIT);")
quorsel_duk_edit(src "DUK_ERROR_RANGE(thr, DUK_STR_NATIVE_STACK_LIMIT);"
  "quorsel_js_limit_hit(thr->heap->heap_udata, 1); DUK_ERROR_RANGE(thr, DUK_STR_NATIVE_STACK_LIMIT);")
quorsel_duk_edit(src "DUK_ERROR_RANGE(thr, DUK_STR_VALSTACK_LIMIT);"
  "quorsel_js_limit_hit(thr->heap->heap_udata, 2); DUK_ERROR_RANGE(thr, DUK_STR_VALSTACK_LIMIT);")
quorsel_duk_edit(src "DUK_ERROR_RANGE(re_ctx->thr, DUK_STR_REGEXP_EXECUTOR_STEP_LIMIT);"
  "quorsel_js_limit_hit(re_ctx->thr->heap->heap_udata, 3); DUK_ERROR_RANGE(re_ctx->thr, DUK_STR_REGEXP_EXECUTOR_STEP_LIMIT);")
quorsel_duk_edit(src "#define DUK_ERROR_ALLOC_FAILED(thr) \\\n\tdo { \\\n"
  "#define DUK_ERROR_ALLOC_FAILED(thr) \\\n\tdo { \\\n\t\tquorsel_js_limit_hit((thr)->heap->heap_udata, 4); \\\n")
# Lets the allocator's clock check stop the running script at its next step.
string(APPEND src "\nvoid quorsel_js_interrupt_soon(void *ctx) {\n\tduk_hthread *thr = (duk_hthread *) ctx;\n\tif (thr->heap->curr_thread) thr->heap->curr_thread->interrupt_counter = 0;\n}\n")
file(WRITE ${QUORSEL_DUK_OUT}/duktape.c.new "${src}")
file(COPY_FILE ${QUORSEL_DUK_OUT}/duktape.c.new ${QUORSEL_DUK_OUT}/duktape.c ONLY_IF_DIFFERENT)
file(COPY_FILE ${QUORSEL_DUK_SRC}/duktape.h ${QUORSEL_DUK_OUT}/duktape.h ONLY_IF_DIFFERENT)

# C, no project warnings (not our code), never batched with other sources.
add_library(quorsel_duktape OBJECT ${QUORSEL_DUK_OUT}/duktape.c)
set_target_properties(quorsel_duktape PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
target_include_directories(quorsel_duktape PUBLIC ${QUORSEL_DUK_OUT})
target_compile_options(quorsel_duktape PRIVATE -w)
# Under the fuzzers' sanitizers the engine keeps AddressSanitizer but not UBSan: its own code
# does pointer arithmetic on null with a zero offset, harmless and not ours to change.
if(TIRVEN_FUZZ)
  target_compile_options(quorsel_duktape PRIVATE -fno-sanitize=undefined)
endif()
