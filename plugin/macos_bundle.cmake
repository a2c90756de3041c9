# macOS only (plugin/hosts.cmake's APPLE branches): the files a bundle
# holds beside its binary. Written out, never built here: untested.
#   tarvoku_write_macos_bundle_files(DIR) writes DIR/Info-clap.plist,
#   DIR/Info-vst3.plist and DIR/PkgInfo.
function(tarvoku_write_macos_bundle_files dir)
  foreach(kind clap vst3)
    set(plist ${dir}/Info-${kind}.plist)
    file(WRITE ${plist} "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
  <key>CFBundleDevelopmentRegion</key><string>English</string>
  <key>CFBundleExecutable</key><string>Tarvo-Ku</string>
  <key>CFBundleIdentifier</key><string>com.tarvotech.tarvo-ku.${kind}</string>
  <key>CFBundleName</key><string>Tarvo-Ku</string>
  <key>CFBundlePackageType</key><string>BNDL</string>
  <key>CFBundleSignature</key><string>????</string>
  <key>CFBundleShortVersionString</key><string>${PROJECT_VERSION}</string>
  <key>CFBundleVersion</key><string>${PROJECT_VERSION}</string>
</dict>
</plist>
")
  endforeach()
  file(WRITE ${dir}/PkgInfo "BNDL????")
endfunction()
