; The NSIS installer that bench/setup-bench.sh measures our setup against, written as a publisher
; would for the same job: unpack the payload into a folder in the temporary folder, run its
; Installer.exe and wait for it, then remove the folder.
;   makensis -DPAYLOAD=DIR -DCOMPRESSOR=zlib|lzma -DOUTFILE=FILE setup-bench.nsi
!ifndef PAYLOAD
  !error "usage: makensis -DPAYLOAD=DIR -DCOMPRESSOR=zlib|lzma -DOUTFILE=FILE setup-bench.nsi"
!endif
!ifndef COMPRESSOR
  !error "usage: makensis -DPAYLOAD=DIR -DCOMPRESSOR=zlib|lzma -DOUTFILE=FILE setup-bench.nsi"
!endif
!ifndef OUTFILE
  !error "usage: makensis -DPAYLOAD=DIR -DCOMPRESSOR=zlib|lzma -DOUTFILE=FILE setup-bench.nsi"
!endif

SetCompressor ${COMPRESSOR}
Name "Setup benchmark"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
InstallDir "$TEMP\NsisBench"

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/*"
  ExecWait '"$INSTDIR\Installer.exe"'
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR"
SectionEnd
