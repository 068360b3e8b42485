# The fuzz targets' checks as one library, for the libFuzzer targets and for the normal build's
# regression tests alike.
pkg_check_modules(FUZZ_CHECK_DEPS REQUIRED IMPORTED_TARGET freetype2)
add_library(fuzz_checks STATIC
  ${PROJECT_SOURCE_DIR}/fuzz/lexer_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/document_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/content_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/font_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/image_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/create_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/cert_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/verify_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/pkcs12_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/pubsec_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/settings_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/recovery_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/bookmarks_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/contentedit_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/pageobjects_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/detect_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/pattern_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/page_with.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/formedit_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/remote_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/links_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/wav_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/access_text_check.cpp
  # What a screen reader asks of a text, without the bridge.
  ${PROJECT_SOURCE_DIR}/src/platform/gui/access_text.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/atlas_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/media_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/exchange_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/js_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/print_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/index_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/redact_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/sanitize_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/xml_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/trustlist_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/cbor_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/c2pa_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/plugins_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/sequence_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/ocr_words_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/tesseract_tsv_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/ocr_test_words_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/webdav_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/layout_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/review_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/optimize_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/tags_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/compare_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/weblinks_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/escl_caps_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/scan_listings_check.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/worker_output_check.cpp
  # The scanning readers, without the network and the processes.
  ${PROJECT_SOURCE_DIR}/src/scan/model.cpp
  ${PROJECT_SOURCE_DIR}/src/scan/text.cpp
  ${PROJECT_SOURCE_DIR}/src/scan/escl_xml.cpp
  ${PROJECT_SOURCE_DIR}/src/scan/sane_listing.cpp
  ${PROJECT_SOURCE_DIR}/src/scan/browse_output.cpp
  # The converters' page links and their last error line, without the process layer.
  ${PROJECT_SOURCE_DIR}/src/convert/links.cpp
  ${PROJECT_SOURCE_DIR}/src/convert/text.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/ai_check.cpp
  # The AI assistant's settings file.
  ${PROJECT_SOURCE_DIR}/src/app/tools/assistant/settings_format.cpp
  # The font atlas cache's file format.
  ${PROJECT_SOURCE_DIR}/src/app/shell/style/atlas_file.cpp
  # The settings readers are the application's, without the rest of it.
  # The find worker reads outside bytes through the document and its attached files.
  ${PROJECT_SOURCE_DIR}/src/app/view/find/find.cpp
  ${PROJECT_SOURCE_DIR}/src/app/document/tabs/owned_threads.cpp
  ${PROJECT_SOURCE_DIR}/src/app/document/settings/settings.cpp
  ${PROJECT_SOURCE_DIR}/src/app/document/settings/prefs.cpp
  ${PROJECT_SOURCE_DIR}/src/app/document/safety/diagnostics.cpp
  ${PROJECT_SOURCE_DIR}/src/app/shell/window/shell_prefs.cpp
  ${PROJECT_SOURCE_DIR}/src/app/shell/chrome/quickbar_format.cpp
  ${PROJECT_SOURCE_DIR}/src/app/sign/trust_lists/trustlists_format.cpp
  ${PROJECT_SOURCE_DIR}/src/app/comment/stamps/library_format.cpp
  ${PROJECT_SOURCE_DIR}/src/app/protect/policies/policy_format.cpp
  ${PROJECT_SOURCE_DIR}/src/app/protect/redact/redaction_format.cpp
  ${PROJECT_SOURCE_DIR}/src/app/document/precheck/policy.cpp
  # The remote control's wire format and the socket table reader.
  ${PROJECT_SOURCE_DIR}/src/app/shell/remote/protocol.cpp
  # What the document worker writes back.
  ${PROJECT_SOURCE_DIR}/src/app/document/precheck/worker_output.cpp
  ${PROJECT_SOURCE_DIR}/src/app/view/actions/links.cpp
  # Form data sheets read back for appending.
  ${PROJECT_SOURCE_DIR}/src/app/sign/fill_sign/sheet_csv.cpp
  # Signature pictures from scans.
  ${PROJECT_SOURCE_DIR}/src/app/sign/fill_sign/pictures.cpp
  # The print settings, without the print system.
  ${PROJECT_SOURCE_DIR}/src/app/print/printing/settings.cpp
  ${PROJECT_SOURCE_DIR}/src/app/print/to_pdf/p2p_settings.cpp
  # Search & Highlight's matching.
  ${PROJECT_SOURCE_DIR}/src/app/view/find/search_match.cpp
  # Plug-in manifests and archives.
  ${PROJECT_SOURCE_DIR}/src/app/tools/plugins/manifest.cpp
  ${PROJECT_SOURCE_DIR}/src/app/tools/plugins/archive.cpp
  ${PROJECT_SOURCE_DIR}/src/app/tools/plugins/answer.cpp
  # The sample arithmetic of playing and recording.
  ${PROJECT_SOURCE_DIR}/src/app/view/media/pcm.cpp
  # Calculator amounts and tapes.
  ${PROJECT_SOURCE_DIR}/fuzz/assistant_check.cpp
  ${PROJECT_SOURCE_DIR}/src/app/comment/calculator/calculator.cpp
  ${PROJECT_SOURCE_DIR}/src/app/comment/spelling/words.cpp
  # The cloud browser's rows from a listing.
  ${PROJECT_SOURCE_DIR}/src/app/share/cloud/items.cpp)
target_include_directories(fuzz_checks PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
pkg_check_modules(FUZZ_ZIP REQUIRED IMPORTED_TARGET libzip pugixml)
pkg_check_modules(FUZZ_SPELL REQUIRED IMPORTED_TARGET hunspell libutf8proc)
target_link_libraries(fuzz_checks PUBLIC quorsel_core quorsel_ocr quorsel_share quorsel_export quorsel_sign quorsel_js quorsel_index quorsel_actions quorsel_a11y quorsel_ai PRIVATE tirven_warnings PkgConfig::FUZZ_CHECK_DEPS PkgConfig::FUZZ_ZIP PkgConfig::FUZZ_SPELL)
