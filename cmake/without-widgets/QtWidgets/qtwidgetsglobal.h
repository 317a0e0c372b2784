// Stands before Qt's own folders in the libraries built without widgets
// (brevant_without_widgets in cmake/BrevantTargets.cmake): every Qt Widgets
// header includes this one first, so a widget included there, directly or
// through a header of ours, stops the build here.
#error "a library without widgets includes a Qt Widgets header: move the code that needs it to a library above"
