import{a as b}from"./x.js";console.log(b);
