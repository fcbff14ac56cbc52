// Writes a zip with Go's archive/zip, which puts a data descriptor after
// every member, stored ones too, and an extended-timestamp extra field with
// each modification time: writer OUT store|deflate NAME PATH [NAME PATH]...
package main

import (
	"archive/zip"
	"fmt"
	"os"
	"time"
)

func main() {
	if len(os.Args) < 3 || len(os.Args)%2 != 1 {
		fmt.Fprintln(os.Stderr, "usage: writer OUT store|deflate NAME PATH [NAME PATH]...")
		os.Exit(2)
	}
	method := zip.Deflate
	if os.Args[2] == "store" {
		method = zip.Store
	}
	out, err := os.Create(os.Args[1])
	if err != nil {
		panic(err)
	}
	w := zip.NewWriter(out)
	for i := 3; i < len(os.Args); i += 2 {
		data, err := os.ReadFile(os.Args[i+1])
		if err != nil {
			panic(err)
		}
		header := &zip.FileHeader{Name: os.Args[i], Method: method,
			Modified: time.Date(2026, 11, 1, 10, 0, 0, 0, time.UTC)}
		member, err := w.CreateHeader(header)
		if err != nil {
			panic(err)
		}
		if _, err := member.Write(data); err != nil {
			panic(err)
		}
	}
	if err := w.Close(); err != nil {
		panic(err)
	}
	if err := out.Close(); err != nil {
		panic(err)
	}
}
